#pragma once
// What the engine is asked to do and what it reports back.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HttpBody.hpp"
#include "HttpHeaders.hpp"
#include "HttpTransportError.hpp"

namespace ltn {

class TlsSettings;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<HeaderField> headers;      // sent as they are (already checked)
    std::unique_ptr<HttpBodySource> body;  // none: no body
    // Idle time-out: the request fails when nothing moves for this long.
    double timeoutSeconds = 60;
    bool followRedirects = true;
    // Read at each handshake; none: libcurl's own verification.
    std::shared_ptr<const TlsSettings> tls;
    // None: the body is kept in memory (MemoryBodySink).
    std::unique_ptr<HttpBodySink> sink;
};

// The final response's status line and header fields.
struct HttpResponseHead {
    long status = 0;
    std::string url;                  // after redirects
    std::vector<HeaderField> headers;  // repeated names merged
};

struct HttpCompletion {
    enum class Outcome { Completed, Failed, Cancelled } outcome = Outcome::Completed;
    HttpTransportError error = HttpTransportError::Other;  // when Failed
    std::string detail;                                    // libcurl's text, for the log
    std::optional<HttpResponseHead> response;              // when one arrived
    std::unique_ptr<HttpBodySink> sink;                    // the request's sink, handed back
};

using HttpCompletionHandler = std::function<void(HttpCompletion&&)>;

}  // namespace ltn
