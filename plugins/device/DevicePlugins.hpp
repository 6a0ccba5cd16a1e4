#pragma once
// Registers the device and application identity plugins under their class names.
namespace ltn {
class LTNPluginFactory;
void registerDevicePlugins(LTNPluginFactory& factory);
}  // namespace ltn
