/*
 * Fills a plugin factory with the engine and plugin classes: the web view engine, the logger and
 * the webview plugins go in unconditionally, the network, storage and device groups only when
 * their macros are set.
 */
#include "BuiltinPlugins.hpp"

#include "bridge/LTNLogger.hpp"
#include "bridge/LTNPluginFactory.hpp"
#include "webview/LTNWebViewEngine.hpp"
#include "webview/WebviewPlugins.hpp"
#if HAVE_LTN_NETWORK_PLUGINS
#include "plugins/network/NetworkPlugins.hpp"
#endif
#if HAVE_LTN_STORAGE_PLUGINS
#include "plugins/storage/StoragePlugins.hpp"
#endif
#if HAVE_LTN_DEVICE_PLUGINS
#include "plugins/device/DevicePlugins.hpp"
#endif

namespace ltn {

void registerBuiltinPlugins(LTNPluginFactory& factory) {
    factory.addEngine<LTNWebViewEngine>();
    factory.add<LTNLogger>();
    registerWebviewPlugins(factory);
#if HAVE_LTN_NETWORK_PLUGINS
    // The same macro guards the matching include above.
    registerNetworkPlugins(factory);
#endif
#if HAVE_LTN_STORAGE_PLUGINS
    registerStoragePlugins(factory);
#endif
#if HAVE_LTN_DEVICE_PLUGINS
    registerDevicePlugins(factory);
#endif
}

}  // namespace ltn
