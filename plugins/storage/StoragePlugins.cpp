/*
 * Adds the SQL database plugin and the key-value plugin to the caller's factory.
 */
#include "StoragePlugins.hpp"

#include "NativeStorage.hpp"
#include "SQLitePlugin.hpp"
#include "bridge/LTNPluginFactory.hpp"

namespace ltn {

void registerStoragePlugins(LTNPluginFactory& factory) {
    factory.add<SQLitePlugin>();
    factory.add<NativeStorage>();
}

}  // namespace ltn
