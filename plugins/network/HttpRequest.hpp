#pragma once
// What the engine is asked to do and what it reports back.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HttpBody.hpp"
#include "HttpHeaders.hpp"
#include "HttpTransportError.hpp"

namespace ltn {

// Redirects followed before a request fails.
constexpr long kMaxRedirects = 16;

class HttpCookieStore;
class TlsSettings;
struct HttpResponseHead;

// Told on the engine thread how a request moves (file transfers report
// progress from it). Calls must be quick: they run between network reads.
class HttpProgressListener {
public:
    virtual ~HttpProgressListener() = default;
    // The final response's head, before its body; `length` when the server
    // announced one.
    virtual void responseStarted(const HttpResponseHead&, std::optional<std::uint64_t> length) { (void)length; }
    // Request body bytes sent so far, of `total`.
    virtual void bodySent(std::uint64_t sent, std::uint64_t total) {
        (void)sent;
        (void)total;
    }
    // Response body bytes handed to the sink so far (decoded).
    virtual void bodyReceived(std::uint64_t received) { (void)received; }
};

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
    // libcurl's receive buffer; 0 keeps its default (16 KiB). Large
    // downloads into files take fewer, larger writes with a bigger one.
    std::size_t receiveBufferBytes = 0;
    // None: nobody listens.
    std::shared_ptr<HttpProgressListener> listener;
    // Cookies kept between requests; none: no cookie engine (a page's own
    // Cookie header is sent as it is).
    std::shared_ptr<HttpCookieStore> cookies;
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
