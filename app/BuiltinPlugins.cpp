#include "BuiltinPlugins.hpp"

#include "bridge/LTNLogger.hpp"
#include "bridge/LTNPluginFactory.hpp"
#include "webview/LTNWebViewEngine.hpp"
#include "webview/WebviewPlugins.hpp"

namespace ltn {

void registerBuiltinPlugins(LTNPluginFactory& factory) {
    factory.registerEngine("LTNWebViewEngine",
                           [](const LTNRect& frame) { return std::make_shared<LTNWebViewEngine>(frame); });
    factory.add<LTNLogger>("LTNLogger");
    registerWebviewPlugins(factory);
}

}  // namespace ltn
