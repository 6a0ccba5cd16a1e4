#pragma once
namespace ltn {
class LTNPluginFactory;
// The web view layer's plugins (the navigation filter...).
void registerWebviewPlugins(LTNPluginFactory& factory);
}  // namespace ltn
