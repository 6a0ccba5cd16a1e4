#pragma once
// Registers the storage plugins under their class names.
namespace ltn {
class LTNPluginFactory;
void registerStoragePlugins(LTNPluginFactory& factory);
}  // namespace ltn
