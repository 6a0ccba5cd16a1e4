#pragma once
// A client certificate with its private key, taken from PKCS#12 data and
// kept in memory only.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/Value.hpp"

namespace ltn {

class ClientIdentity {
public:
    // The first identity of the data (chain certificates are dropped), or
    // nullptr when the passphrase is wrong or the data is damaged. Nothing
    // about the key or the passphrase is logged.
    static std::shared_ptr<const ClientIdentity> fromPkcs12(std::span<const std::uint8_t> pkcs12,
                                                            std::string_view passphrase);
    ~ClientIdentity();
    ClientIdentity(const ClientIdentity&) = delete;
    ClientIdentity& operator=(const ClientIdentity&) = delete;

    // X509* and EVP_PKEY* (opaque here so this header stays free of OpenSSL).
    void* certificate() const { return certificate_; }
    void* privateKey() const { return privateKey_; }

private:
    ClientIdentity(void* certificate, void* privateKey) : certificate_(certificate), privateKey_(privateKey) {}
    void* certificate_;
    void* privateKey_;
};

// Overwrites secrets before their memory is released (OPENSSL_cleanse, which
// the compiler may not drop).
void wipeSecret(std::string& secret);
void wipeSecret(Bytes& secret);

}  // namespace ltn
