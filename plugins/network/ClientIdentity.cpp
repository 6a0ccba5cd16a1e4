/*
 * Turns PKCS#12 bytes and a passphrase into an owned certificate and private key, after making
 * sure OpenSSL is set up. Both OpenSSL objects pass to the ClientIdentity, whose destructor frees
 * them.
 */
#include "ClientIdentity.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include "OpenSslSetup.hpp"

namespace ltn {

std::shared_ptr<const ClientIdentity> ClientIdentity::fromPkcs12(std::span<const std::uint8_t> pkcs12,
                                                                 std::string_view passphrase) {
    ensureTlsLibrariesInitialized();
    // d2i_PKCS12 advances the pointer it is given, so it works on a local copy.
    const unsigned char* p = pkcs12.data();
    PKCS12* container = d2i_PKCS12(nullptr, &p, static_cast<long>(pkcs12.size()));
    if (!container) {
        ERR_clear_error();
        return nullptr;
    }
    std::string pass(passphrase);
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    STACK_OF(X509)* chain = nullptr;
    const int parsed = PKCS12_parse(container, pass.c_str(), &key, &certificate, &chain);
    wipeSecret(pass);
    PKCS12_free(container);
    sk_X509_pop_free(chain, X509_free);
    ERR_clear_error();  // the error queue may describe the key; drop it
    // A container can parse and still lack a key or a certificate. Both free calls accept null, so
    // whichever one exists is released.
    if (parsed != 1 || !key || !certificate) {
        EVP_PKEY_free(key);
        X509_free(certificate);
        return nullptr;
    }
    return std::shared_ptr<const ClientIdentity>(new ClientIdentity(certificate, key));
}

ClientIdentity::~ClientIdentity() {
    X509_free(static_cast<X509*>(certificate_));
    EVP_PKEY_free(static_cast<EVP_PKEY*>(privateKey_));
}

void wipeSecret(std::string& secret) {
    // clear() only resets the length, so the bytes are overwritten while size() still covers them.
    if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

void wipeSecret(Bytes& secret) {
    if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

}  // namespace ltn
