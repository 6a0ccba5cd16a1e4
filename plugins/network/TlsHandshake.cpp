/*
 * Lets a connection's TlsSettings decide whom to trust and which client certificate to offer.
 * prepareTlsContext attaches a HandshakeContext to the SSL_CTX and installs two callbacks that use
 * it during the handshake. verifyServerCallback takes the place of OpenSSL's own chain check and
 * asks evaluateServerTrust, which runs verifyChain against the configured anchors and, when
 * pinning, again against the pinned certificates. clientCertificateCallback hands over the
 * identity on request. Both record what happened in the shared observations.
 */
#include "TlsHandshake.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "TlsSettings.hpp"

namespace ltn {

namespace {

// Created by prepareTlsContext and deleted by freeHandshakeContext when OpenSSL frees the SSL_CTX.
struct HandshakeContext {
    std::shared_ptr<const TlsSettings> settings;
    std::string host;
    std::shared_ptr<HandshakeObservations> observations;
};

// OpenSSL also calls this for contexts that never had a value set; ptr is then null and the delete
// does nothing.
void freeHandshakeContext(void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*) {
    delete static_cast<HandshakeContext*>(ptr);
}

// Registered once per process: OpenSSL gives out a new index per request, and the code that stores
// the context and the code that reads it must use the same one.
int handshakeContextIndex() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, freeHandshakeContext);
    return index;
}

struct StoreDeleter {
    void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
struct StoreCtxDeleter {
    void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); }
};
// Releases the certificates as well as the stack, matching the references that
// X509_STORE_CTX_get1_chain takes.
struct ChainDeleter {
    void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};
using ChainPtr = std::unique_ptr<STACK_OF(X509), ChainDeleter>;

// Builds and checks the chain of `leaf` against `anchors`, for `host` when
// given. The built chain goes to `chainOut` when asked for.
bool verifyChain(X509_STORE* anchors, X509* leaf, STACK_OF(X509) * untrusted, const std::string* host,
                 bool partialChain, ChainPtr* chainOut) {
    std::unique_ptr<X509_STORE_CTX, StoreCtxDeleter> ctx(X509_STORE_CTX_new());
    if (!ctx || !anchors || X509_STORE_CTX_init(ctx.get(), anchors, leaf, untrusted) != 1) return false;
    // Demands a certificate fit for a TLS server, so one issued solely for another purpose is
    // refused.
    X509_STORE_CTX_set_default(ctx.get(), "ssl_server");
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
    // Lets the chain end at an anchor that is not self-signed, such as a pinned server certificate
    // or intermediate.
    if (partialChain) X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
    if (host) {
        if (host->empty()) return false;  // an empty name would switch the check off
        // An IP literal is matched against IP addresses, a name against DNS names.
        const std::string bare = host->size() > 2 && host->front() == '[' ? host->substr(1, host->size() - 2) : *host;
        // The address parser goes first and refuses ordinary names, which then get the DNS check.
        // "[::1]" arrives here as "::1".
        if (X509_VERIFY_PARAM_set1_ip_asc(param, bare.c_str()) != 1 &&
            X509_VERIFY_PARAM_set1_host(param, bare.c_str(), bare.size()) != 1)
            return false;
    }
    const bool ok = X509_verify_cert(ctx.get()) == 1;
    if (ok && chainOut) chainOut->reset(X509_STORE_CTX_get1_chain(ctx.get()));
    return ok;
}

bool chainLeadsToPinned(STACK_OF(X509) * chain, const PinnedCertificates& pinned) {
    // From the root end towards the server's own certificate.
    for (int i = sk_X509_num(chain) - 1; i >= 0; --i) {
        unsigned char* der = nullptr;
        // Given a null pointer, i2d_X509 allocates the buffer itself, so it is freed below whether
        // or not it matched.
        const int size = i2d_X509(sk_X509_value(chain, i), &der);
        if (size <= 0) continue;
        const bool match = pinned.contains(der, static_cast<std::size_t>(size));
        OPENSSL_free(der);
        if (match) return true;
    }
    return false;
}

std::unique_ptr<X509_STORE, StoreDeleter> pinnedStore(const PinnedCertificates& pinned) {
    std::unique_ptr<X509_STORE, StoreDeleter> store(X509_STORE_new());
    for (const Bytes& der : pinned.certificates()) {
        // d2i_X509 advances the pointer it is given, hence a copy.
        const unsigned char* p = der.data();
        if (X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()))) {
            // The store takes its own reference, so the local one is released right after.
            X509_STORE_add_cert(store.get(), cert);
            X509_free(cert);
        }
    }
    return store;
}

// Combines two checks. allowInvalidCertificates waives the standard one; in Certificate mode the
// pinned check must pass too, even if the standard one did. With a null checkedHost, neither
// compares names.
bool evaluateServerTrust(const TrustPolicy& policy, const TrustAnchors& anchors, X509_STORE_CTX* presented,
                         const std::string& host) {
    if (policy.SSLPinningMode == PinningMode::None && policy.allowInvalidCertificates) return true;
    X509* leaf = X509_STORE_CTX_get0_cert(presented);
    STACK_OF(X509)* untrusted = X509_STORE_CTX_get0_untrusted(presented);
    if (!leaf) return false;
    const std::string* checkedHost = policy.validatesDomainName ? &host : nullptr;

    const bool systemTrusted =
        verifyChain(static_cast<X509_STORE*>(anchors.x509Store()), leaf, untrusted, checkedHost, false, nullptr);
    if (!systemTrusted && !policy.allowInvalidCertificates) return false;
    if (policy.SSLPinningMode == PinningMode::None) return true;
    if (policy.SSLPinningMode != PinningMode::Certificate || !policy.pinnedCertificates) return false;

    // The packaged certificates as the only anchors; any of them may sit
    // anywhere in the chain, the server's own certificate included.
    auto store = pinnedStore(*policy.pinnedCertificates);
    ChainPtr chain;
    if (!verifyChain(store.get(), leaf, untrusted, checkedHost, true, &chain) || !chain) return false;
    return chainLeadsToPinned(chain.get(), *policy.pinnedCertificates);
}

int verifyServerCallback(X509_STORE_CTX* presented, void* arg) {
    auto* context = static_cast<HandshakeContext*>(arg);
    // Held for the whole evaluation, so a setPolicy meanwhile affects later handshakes only.
    const auto policy = context->settings->policy();
    const bool accepted = policy && evaluateServerTrust(*policy, context->settings->anchors(), presented, context->host);
    // A failed attempt, such as a standard check that the policy waived, leaves entries in the
    // thread's error queue, which a later SSL call could take for its own failure.
    ERR_clear_error();
    if (!accepted) {
        context->observations->serverTrustRejected = true;
        X509_STORE_CTX_set_error(presented, X509_V_ERR_CERT_UNTRUSTED);
        return 0;
    }
    X509_STORE_CTX_set_error(presented, X509_V_OK);
    return 1;
}

int clientCertificateCallback(SSL* ssl, X509** certificate, EVP_PKEY** key) {
    auto* context = static_cast<HandshakeContext*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), handshakeContextIndex()));
    if (!context) return 0;
    context->observations->clientCertificateRequested = true;
    const auto identity = context->settings->identity();
    if (!identity) return 0;  // no certificate: the server decides what follows
    auto* cert = static_cast<X509*>(identity->certificate());
    auto* pkey = static_cast<EVP_PKEY*>(identity->privateKey());
    // OpenSSL releases what it is given.
    X509_up_ref(cert);
    EVP_PKEY_up_ref(pkey);
    *certificate = cert;
    *key = pkey;
    return 1;
}

}  // namespace

void prepareTlsContext(void* sslContext, std::shared_ptr<const TlsSettings> settings, std::string host,
                       std::shared_ptr<HandshakeObservations> observations) {
    auto* ctx = static_cast<SSL_CTX*>(sslContext);
    auto* context = new HandshakeContext{std::move(settings), std::move(host), std::move(observations)};
    // The context owns the hook data from here on.
    SSL_CTX_set_ex_data(ctx, handshakeContextIndex(), context);
    // On the client side this makes a refusal by the callback end the handshake.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(ctx, verifyServerCallback, context);
    // This callback gets no argument of its own and finds the context through the ex-data slot set
    // above.
    SSL_CTX_set_client_cert_cb(ctx, clientCertificateCallback);
    // A resumed session does not present the server's certificate again, which would bypass the
    // trust callback.
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
}

}  // namespace ltn
