/*
 * Makes LTNDevice and AppVersion known to the factory, which can then create them.
 */
#include "DevicePlugins.hpp"

#include "AppVersion.hpp"
#include "LTNDevice.hpp"
#include "bridge/LTNPluginFactory.hpp"

namespace ltn {

void registerDevicePlugins(LTNPluginFactory& factory) {
    factory.add<LTNDevice>();
    factory.add<AppVersion>();
}

}  // namespace ltn
