#pragma once
// Registers the network plugins with the application's plugin factory.
namespace ltn {

class LTNPluginFactory;

// "LanthornHttpPlugin" (service name "LanthornHttp" in config.xml).
void registerNetworkPlugins(LTNPluginFactory& factory);

}  // namespace ltn
