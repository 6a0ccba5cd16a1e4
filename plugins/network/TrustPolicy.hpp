#pragma once
// Server-trust policies chosen by trust mode, and the packaged certificates
// that "pinned" checks chains against.
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/Value.hpp"

namespace ltn {

enum class PinningMode { None = 0, PublicKey = 1, Certificate = 2 };

// DER certificates from www/certificates/*.cer.
class PinnedCertificates {
public:
    explicit PinnedCertificates(std::vector<Bytes> certificates) : certificates_(std::move(certificates)) {}
    // Files whose extension is exactly "cer"; one that is not a DER
    // certificate is logged and left out.
    static std::shared_ptr<const PinnedCertificates> loadFromFolder(const std::filesystem::path& folder);

    const std::vector<Bytes>& certificates() const { return certificates_; }
    bool contains(const std::uint8_t* der, std::size_t size) const;

private:
    std::vector<Bytes> certificates_;
};

// Immutable: a mode change swaps the whole policy.
struct TrustPolicy {
    PinningMode SSLPinningMode = PinningMode::None;
    bool allowInvalidCertificates = false;
    bool validatesDomainName = true;
    std::shared_ptr<const PinnedCertificates> pinnedCertificates;

    static std::shared_ptr<const TrustPolicy> policyWithPinningMode(PinningMode mode,
                                                                    std::shared_ptr<const PinnedCertificates> pinned);
    // "default", "legacy", "nocheck" or "pinned"; nothing for other names.
    static std::optional<std::shared_ptr<const TrustPolicy>> forTrustMode(
        std::string_view mode, std::shared_ptr<const PinnedCertificates> pinned);
};

}  // namespace ltn
