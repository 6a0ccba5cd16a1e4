#pragma once
// The certificates a chain must lead to in the standard check: the system's
// store, or one CA bundle file named by LANTHORN_CA_BUNDLE (test set-ups and
// closed deployments).
#include <filesystem>
#include <memory>

namespace ltn {

class TrustAnchors {
public:
    static constexpr const char* kBundleVariable = "LANTHORN_CA_BUNDLE";

    // OpenSSL's default locations (the system store).
    static std::shared_ptr<const TrustAnchors> systemStore();
    // Only the certificates of `pemBundle`; an unreadable file trusts nothing.
    static std::shared_ptr<const TrustAnchors> fromBundle(const std::filesystem::path& pemBundle);
    // fromBundle(LANTHORN_CA_BUNDLE) when set, else systemStore().
    static std::shared_ptr<const TrustAnchors> fromEnvironment();

    ~TrustAnchors();
    TrustAnchors(const TrustAnchors&) = delete;
    TrustAnchors& operator=(const TrustAnchors&) = delete;

    // The X509_STORE (opaque here so this header stays free of OpenSSL).
    void* x509Store() const { return store_; }

private:
    explicit TrustAnchors(void* store) : store_(store) {}
    void* store_;
};

}  // namespace ltn
