#pragma once
// Why a request ended without a usable response, and the negative status
// the page sees for it.
#include <string_view>

namespace ltn {

enum class HttpTransportError {
    Cancelled,                  // -8
    SecureConnectionFailed,     // -2: TLS failure or a rejected server certificate
    CannotFindHost,             // -3
    TimedOut,                   // -4
    UnsupportedURL,             // -5: no scheme, or one other than http/https
    NotConnectedToInternet,     // -6
    CannotConnectToHost,        // -1
    ClientCertificateRejected,  // -1: the server ended the handshake after asking for one
    BadURL,                     // -1
    ResponseTooLarge,           // -1
    Other,                      // -1
};

int negativeStatus(HttpTransportError error);
// Stable English descriptions (the page's "error").
const char* transportErrorText(HttpTransportError error);

// What the engine knows about a failed transfer.
struct TransportFailure {
    int curlCode = 0;
    long osErrno = 0;
    bool serverTrustRejected = false;         // our trust evaluation said no
    bool clientCertificateRequested = false;  // the server sent a CertificateRequest
    bool responseTooLarge = false;            // the body sink refused more bytes
};
HttpTransportError classifyTransportFailure(const TransportFailure& failure);

// Host look-ups and connections that fail while the machine has no network
// count as "not connected".
HttpTransportError adjustForNetworkAvailability(HttpTransportError error, bool networkAvailable);

}  // namespace ltn
