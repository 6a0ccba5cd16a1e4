#pragma once
// Hooks installed on each connection's TLS context: the server-trust
// evaluation of the current policy and the client certificate, offered only
// when the server asks for one. Internal to the engine.
#include <memory>
#include <string>

namespace ltn {

class TlsSettings;

// What a handshake showed, for telling failures apart afterwards.
struct HandshakeObservations {
    bool serverTrustRejected = false;
    bool clientCertificateRequested = false;
};

// `sslContext` is a fresh SSL_CTX of one connection to `host`. The hooks
// keep `settings` and `observations` alive as long as the context lives.
void prepareTlsContext(void* sslContext, std::shared_ptr<const TlsSettings> settings, std::string host,
                       std::shared_ptr<HandshakeObservations> observations);

}  // namespace ltn
