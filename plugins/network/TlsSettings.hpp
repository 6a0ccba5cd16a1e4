#pragma once
// The trust policy, client identity and trust anchors that one plugin's
// requests use. Handshakes read the current policy and identity when they
// happen; a change replaces the whole object, so a handshake sees the old
// one or the new one, never a mixture.
#include <atomic>
#include <memory>

#include "ClientIdentity.hpp"
#include "TrustAnchors.hpp"
#include "TrustPolicy.hpp"

namespace ltn {

class TlsSettings {
public:
    TlsSettings(std::shared_ptr<const TrustAnchors> anchors, std::shared_ptr<const TrustPolicy> policy);

    std::shared_ptr<const TrustPolicy> policy() const { return policy_.load(); }
    void setPolicy(std::shared_ptr<const TrustPolicy> policy) { policy_.store(std::move(policy)); }

    // Nothing when no client certificate is held.
    std::shared_ptr<const ClientIdentity> identity() const { return identity_.load(); }
    void setIdentity(std::shared_ptr<const ClientIdentity> identity) { identity_.store(std::move(identity)); }

    const TrustAnchors& anchors() const { return *anchors_; }

private:
    std::shared_ptr<const TrustAnchors> anchors_;
    std::atomic<std::shared_ptr<const TrustPolicy>> policy_;
    std::atomic<std::shared_ptr<const ClientIdentity>> identity_;
};

}  // namespace ltn
