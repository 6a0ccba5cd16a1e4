/*
 * Looks up the e-mail service; null when it is absent or takes no drafts.
 */
#include "LTNMailComposer.hpp"

#include "LTNPlugin.hpp"
#include "LTNPluginHost.hpp"

namespace ltn {

std::shared_ptr<LTNMailComposer> mailComposerOf(LTNPluginHost& host) {
    return std::dynamic_pointer_cast<LTNMailComposer>(host.getCommandInstance("EmailComposer"));
}

}  // namespace ltn
