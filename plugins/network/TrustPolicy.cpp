/*
 * Loads the certificates to pin and turns a trust mode's name into a policy. loadFromFolder keeps
 * the raw DER bytes of each certificate, which contains() later compares byte for byte;
 * forTrustMode joins such a set with the settings of the mode.
 */
#include "TrustPolicy.hpp"

#include <openssl/x509.h>

#include <algorithm>

#include "platform/Log.hpp"
#include "platform/WholeFile.hpp"

namespace ltn {

std::shared_ptr<const PinnedCertificates> PinnedCertificates::loadFromFolder(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    std::error_code ec;
    // A missing folder sets ec instead of throwing, so the loop does not run and the set stays
    // empty.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // The match is case-sensitive: "ca.cer" is taken, "ca.CER" is not.
        if (it->path().extension() == ".cer" && it->is_regular_file(ec)) files.push_back(it->path());
    }
    // Directory order is unspecified; sorting gives the same order on each run.
    std::sort(files.begin(), files.end());
    std::vector<Bytes> certificates;
    for (const auto& file : files) {
        Bytes der = readWholeFileBytes(file).contents.value_or(Bytes{});
        const unsigned char* p = der.data();
        // Parsed only as a test; the bytes as read are what gets stored.
        X509* parsed = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
        if (!parsed) {
            logf("LanthornHttpPlugin: %@ is not a DER certificate and is not pinned", file.filename().string());
            continue;
        }
        X509_free(parsed);
        certificates.push_back(std::move(der));
    }
    return std::make_shared<const PinnedCertificates>(std::move(certificates));
}

bool PinnedCertificates::contains(const std::uint8_t* der, std::size_t size) const {
    return std::any_of(certificates_.begin(), certificates_.end(), [&](const Bytes& c) {
        // Sizes are compared first, so std::equal does not read past the end of der.
        return c.size() == size && std::equal(c.begin(), c.end(), der);
    });
}

std::shared_ptr<const TrustPolicy> TrustPolicy::policyWithPinningMode(PinningMode mode,
                                                                      std::shared_ptr<const PinnedCertificates> pinned) {
    auto policy = std::make_shared<TrustPolicy>();
    policy->SSLPinningMode = mode;
    policy->pinnedCertificates = std::move(pinned);
    return policy;
}

std::optional<std::shared_ptr<const TrustPolicy>> TrustPolicy::forTrustMode(
    std::string_view mode, std::shared_ptr<const PinnedCertificates> pinned) {
    if (mode == "default" || mode == "legacy") return policyWithPinningMode(PinningMode::None, std::move(pinned));
    if (mode == "pinned") return policyWithPinningMode(PinningMode::Certificate, std::move(pinned));
    if (mode == "nocheck") {
        auto policy = std::make_shared<TrustPolicy>();
        policy->allowInvalidCertificates = true;
        policy->validatesDomainName = false;
        policy->pinnedCertificates = std::move(pinned);
        return std::shared_ptr<const TrustPolicy>(std::move(policy));
    }
    // An unknown name, or one in other letter case, yields no policy instead of a default one.
    return std::nullopt;
}

}  // namespace ltn
