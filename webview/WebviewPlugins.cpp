#include "WebviewPlugins.hpp"

#include "bridge/LTNPluginFactory.hpp"

namespace ltn {

void registerWebviewPlugins(LTNPluginFactory& factory) { (void)factory; }

}  // namespace ltn
