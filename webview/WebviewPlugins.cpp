/*
 * Hands the plugin factory on to the navigation filter's own registration function.
 */
#include "WebviewPlugins.hpp"

#include "LTNIntentAndNavigationFilter.hpp"
#include "bridge/LTNPluginFactory.hpp"

namespace ltn {

void registerWebviewPlugins(LTNPluginFactory& factory) { registerWebviewFilterPlugins(factory); }

}  // namespace ltn
