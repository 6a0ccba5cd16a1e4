/*
 * Turns the facts of a failed transfer into an error kind, then that kind into a status number and
 * a text. classifyTransportFailure() reads the flags and the libcurl code,
 * adjustForNetworkAvailability() can then replace the kind when the machine has no network, and
 * negativeStatus() and transportErrorText() translate the result. The functions keep no state, and
 * the adjustment belongs between classifying and translating.
 */
#include "HttpTransportError.hpp"

#include <curl/curl.h>

#include <cerrno>

namespace ltn {

// Five kinds share -1, so the number cannot be turned back into a kind: BadURL and
// ResponseTooLarge look the same here and differ only in their text.
int negativeStatus(HttpTransportError error) {
    switch (error) {
    case HttpTransportError::Cancelled: return -8;
    case HttpTransportError::SecureConnectionFailed: return -2;
    case HttpTransportError::CannotFindHost: return -3;
    case HttpTransportError::TimedOut: return -4;
    case HttpTransportError::UnsupportedURL: return -5;
    case HttpTransportError::NotConnectedToInternet: return -6;
    case HttpTransportError::CannotConnectToHost:
    case HttpTransportError::ClientCertificateRejected:
    case HttpTransportError::BadURL:
    case HttpTransportError::ResponseTooLarge:
    case HttpTransportError::Other: return -1;
    }
    // Reached only by a value that is none of the enumerators. The switch has no default, so a
    // compiler that warns about unhandled enumerators can point out a new one.
    return -1;
}

const char* transportErrorText(HttpTransportError error) {
    switch (error) {
    case HttpTransportError::Cancelled: return "cancelled";
    case HttpTransportError::SecureConnectionFailed:
        return "An SSL error has occurred and a secure connection to the server cannot be made.";
    case HttpTransportError::CannotFindHost: return "A server with the specified hostname could not be found.";
    case HttpTransportError::TimedOut: return "The request timed out.";
    case HttpTransportError::UnsupportedURL: return "unsupported URL";
    case HttpTransportError::NotConnectedToInternet: return "The Internet connection appears to be offline.";
    case HttpTransportError::CannotConnectToHost: return "Could not connect to the server.";
    case HttpTransportError::ClientCertificateRejected: return "The server did not accept the client certificate.";
    case HttpTransportError::BadURL: return "bad URL";
    case HttpTransportError::ResponseTooLarge: return "The response is too large.";
    case HttpTransportError::Other: return "The network connection was lost.";
    }
    return "The network connection was lost.";
}

HttpTransportError classifyTransportFailure(const TransportFailure& f) {
    // The flags come before the curl code because the code alone would lose the reason. For
    // instance, libcurl reports a write callback that refuses data as CURLE_WRITE_ERROR, which the
    // switch would file under Other.
    if (f.responseTooLarge) return HttpTransportError::ResponseTooLarge;
    if (f.serverTrustRejected) return HttpTransportError::SecureConnectionFailed;
    switch (f.curlCode) {
    case CURLE_UNSUPPORTED_PROTOCOL: return HttpTransportError::UnsupportedURL;
    case CURLE_URL_MALFORMAT: return HttpTransportError::BadURL;
    case CURLE_COULDNT_RESOLVE_HOST: return HttpTransportError::CannotFindHost;
    case CURLE_COULDNT_CONNECT:
        return f.osErrno == ENETUNREACH ? HttpTransportError::NotConnectedToInternet
                                        : HttpTransportError::CannotConnectToHost;
    case CURLE_OPERATION_TIMEDOUT: return HttpTransportError::TimedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        // A server that asked for a client certificate and then ended the
        // handshake turned the certificate (or its absence) down.
        return f.clientCertificateRequested ? HttpTransportError::ClientCertificateRejected
                                            : HttpTransportError::SecureConnectionFailed;
    // Under TLS 1.3 a client can finish its side of the handshake before the server turns its
    // certificate down, so the refusal may first show as a failed read or write.
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return f.clientCertificateRequested ? HttpTransportError::ClientCertificateRejected
                                            : HttpTransportError::Other;
    default: return HttpTransportError::Other;
    }
}

HttpTransportError adjustForNetworkAvailability(HttpTransportError error, bool networkAvailable) {
    // Only these two kinds change. Offline, CannotFindHost becomes NotConnectedToInternet, so the
    // status goes from -3 to -6, while a TimedOut stays -4.
    if (!networkAvailable &&
        (error == HttpTransportError::CannotFindHost || error == HttpTransportError::CannotConnectToHost))
        return HttpTransportError::NotConnectedToInternet;
    return error;
}

}  // namespace ltn
