/*
 * Adds the HTTP plugin's type to the factory the caller passes in.
 */
#include "NetworkPlugins.hpp"

#include "LanthornHttpPlugin.hpp"
#include "bridge/LTNPluginFactory.hpp"

namespace ltn {

void registerNetworkPlugins(LTNPluginFactory& factory) { factory.add<LanthornHttpPlugin>(); }

}  // namespace ltn
