/*
 * Takes over the anchors and first policy; identity_ starts out empty.
 */
#include "TlsSettings.hpp"

namespace ltn {

TlsSettings::TlsSettings(std::shared_ptr<const TrustAnchors> anchors, std::shared_ptr<const TrustPolicy> policy)
    : anchors_(std::move(anchors)), policy_(std::move(policy)) {}

}  // namespace ltn
