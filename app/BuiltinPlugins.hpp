#pragma once
namespace ltn {
class LTNPluginFactory;
// Every plugin and engine class the host can create by name.
void registerBuiltinPlugins(LTNPluginFactory& factory);
}  // namespace ltn
