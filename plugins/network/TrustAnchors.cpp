/*
 * Fills an X509_STORE from the system's locations or from one bundle and ties its lifetime to a
 * shared TrustAnchors.
 */
#include "TrustAnchors.hpp"

#include <openssl/x509_vfy.h>

#include <cstdlib>

#include "platform/Log.hpp"

namespace ltn {

std::shared_ptr<const TrustAnchors> TrustAnchors::systemStore() {
    X509_STORE* store = X509_STORE_new();
    if (store && X509_STORE_set_default_paths(store) != 1) logLine("TLS: the system certificate store could not be read");
    return std::shared_ptr<const TrustAnchors>(new TrustAnchors(store));
}

std::shared_ptr<const TrustAnchors> TrustAnchors::fromBundle(const std::filesystem::path& pemBundle) {
    X509_STORE* store = X509_STORE_new();
    // A failed load is logged and the new store kept, with no fall-back to the system's
    // certificates.
    if (store && X509_STORE_load_file(store, pemBundle.c_str()) != 1)
        logf("TLS: the CA bundle %@ could not be read; no server will be trusted", pemBundle.string());
    return std::shared_ptr<const TrustAnchors>(new TrustAnchors(store));
}

std::shared_ptr<const TrustAnchors> TrustAnchors::fromEnvironment() {
    const char* bundle = std::getenv(kBundleVariable);
    // A variable set to an empty string counts as unset.
    if (bundle && *bundle) return fromBundle(bundle);
    return systemStore();
}

// X509_STORE_free accepts null, which store_ holds when X509_STORE_new failed.
TrustAnchors::~TrustAnchors() { X509_STORE_free(static_cast<X509_STORE*>(store_)); }

}  // namespace ltn
