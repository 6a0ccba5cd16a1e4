#include "StoragePlugins.hpp"

#include "NativeStorage.hpp"
#include "SQLitePlugin.hpp"
#include "bridge/LTNPluginFactory.hpp"

namespace ltn {

void registerStoragePlugins(LTNPluginFactory& factory) {
    factory.add<SQLitePlugin>("SQLitePlugin");
    factory.add<NativeStorage>("NativeStorage");
}

}  // namespace ltn
