/*
 * Carries one HTTP request on a libcurl easy handle from setup to its completion. configure() sets
 * the options and registers static callbacks, which get the object back through their user
 * pointer. While the transfer runs they feed the sink and the listener, push the idle deadline
 * forward and record flags. One of the three finish functions then reads those flags and moves the
 * sink out, so just one of them may be called, and no callback may run after it.
 */
#include "HttpTransfer.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "HttpCookieStore.hpp"
#include "OpenSslSetup.hpp"
#include "platform/AsciiCase.hpp"

namespace ltn {

namespace {

// A steady clock, so that setting the system time neither expires nor extends an idle deadline.
double monotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// "br" only when this libcurl can decode it.
const char* acceptEncoding() {
    // Asked once and kept; the answer describes the libcurl loaded at run time, not the headers
    // compiled against.
    static const bool brotli = (curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_BROTLI) != 0;
    return brotli ? "gzip, deflate, br" : "gzip, deflate";
}

constexpr const char* kAllowedProtocols = "http,https";

}  // namespace

// timeoutSeconds_ reads the member request_, not the moved-from parameter. That works because
// request_ is declared before it and so initialized first.
HttpTransfer::HttpTransfer(std::uint64_t id, HttpRequest request, HttpCompletionHandler onComplete)
    : id_(id),
      request_(std::move(request)),
      onComplete_(std::move(onComplete)),
      timeoutSeconds_(request_.timeoutSeconds),
      lastActivity_(monotonicSeconds()) {
    // With a default in place, the callbacks can use the sink without a null test.
    if (!request_.sink) request_.sink = std::make_unique<MemoryBodySink>();
}

// The failure is filled in advance, so each early return sets just what differs. It stays filled
// on success too: the caller must go by the return value.
bool HttpTransfer::configure(HttpCompletion& failure) {
    failure.outcome = HttpCompletion::Outcome::Failed;
    failure.error = HttpTransportError::Other;
    easy_.reset(curl_easy_init());
    if (!easy_) {
        failure.detail = "curl_easy_init failed";
        return false;
    }
    // The context hook set below passes on the TLS backend's own object, which has to be OpenSSL's
    // for our handshake code. The test looks at request_.tls, not at the URL's scheme.
    if (request_.tls && !curlUsesOpenSsl()) {
        failure.error = HttpTransportError::SecureConnectionFailed;
        failure.detail = "libcurl does not use OpenSSL";
        return false;
    }
    CURL* h = easy_.get();
    // libcurl keeps this raw address, here and as the callbacks' user data, so the object must
    // stay where it is. The deleted copy operations rule out moving it as well.
    curl_easy_setopt(h, CURLOPT_PRIVATE, this);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer_.data());
    // Keeps libcurl from using signals for time-outs, which do not mix with several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Pages may only reach http and https, also through redirects (libcurl
    // would otherwise read file:// and more).
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
    // Every request has its own connection and TLS session: a resumed
    // session would skip the trust check of the current mode.
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request_.followRedirects ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    // libcurl also undoes the encoding, so the sink receives decoded bytes.
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, acceptEncoding());
    // Otherwise a proxy's reply to CONNECT would reach onHeader and pass for the final response.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // Covers the connection phase in milliseconds, 2.5 seconds being 2500. No limit on the total
    // time is set here; later stalls are measured by idleDeadline().
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutSeconds_ * 1000));
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &HttpTransfer::onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &HttpTransfer::onWrite);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    if (curl_easy_setopt(h, CURLOPT_URL, request_.url.c_str()) != CURLE_OK) {
        failure.error = HttpTransportError::BadURL;
        failure.detail = "URL not accepted";
        return false;
    }

    const std::string& method = request_.method;
    // Tested before the body, so a HEAD request sends none even if it was given one.
    if (method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (request_.body) {
        // Every body goes through libcurl's POST machinery, which pulls it from onRead. For PUT
        // and others the custom request below changes just the verb.
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body->size()));
        curl_easy_setopt(h, CURLOPT_READFUNCTION, &HttpTransfer::onRead);
        curl_easy_setopt(h, CURLOPT_READDATA, this);
        curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, &HttpTransfer::onSeek);
        curl_easy_setopt(h, CURLOPT_SEEKDATA, this);
        if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    curl_slist* list = nullptr;
    // curl_slist_append returns null on failure and leaves the list as it was. Keeping the old
    // pointer then avoids losing the lines already added.
    const auto add = [&](const std::string& line) {
        if (curl_slist* next = curl_slist_append(list, line.c_str())) list = next;
    };
    bool hasContentType = false;
    for (const auto& [name, value] : request_.headers) {
        // "Name:" would delete the header; "Name;" sends it empty.
        add(value.empty() ? name + ";" : name + ": " + value);
        hasContentType = hasContentType || headerNamesEqual(name, "Content-Type");
    }
    add("Expect:");  // no 100-continue round trip
    if (request_.body && !hasContentType) add("Content-Type:");  // libcurl would add a form type
    // libcurl does not copy the list, so the member has to own it while the handle may use it.
    headerList_.reset(list);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList_.get());

    if (request_.receiveBufferBytes > 0)
        curl_easy_setopt(h, CURLOPT_BUFFERSIZE, static_cast<long>(request_.receiveBufferBytes));
    // The progress callback is off by default. It is registered just for requests with a listener,
    // which is why onProgress uses the listener untested.
    if (request_.listener) {
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &HttpTransfer::onProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    }
    if (request_.cookies) request_.cookies->attach(h);

    if (request_.tls) {
        // Trust is decided by our own evaluation at handshake time
        // (TlsHandshake); libcurl's checks would only repeat it.
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
        curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &HttpTransfer::onSslContext);
        curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, this);
    }
    // Restarts the idle clock, so time spent between construction and setup does not count against
    // the request.
    lastActivity_ = monotonicSeconds();
    return true;
}

void HttpTransfer::touch() { lastActivity_ = monotonicSeconds(); }

// libcurl delivers one header line per call, status line and closing blank line included, and not
// null-terminated. A transfer can have several such blocks; the blank line is where each is judged
// to be final or not.
size_t HttpTransfer::onHeader(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<HttpTransfer*>(self);
    const size_t n = size * count;
    t->touch();
    const std::string_view line(data, n);
    if (line.rfind("HTTP/", 0) == 0) {
        t->blockHasLocation_ = false;
    } else if (line == "\r\n" || line == "\n") {
        long code = 0;
        curl_easy_getinfo(t->easy(), CURLINFO_RESPONSE_CODE, &code);
        const bool interim = code >= 100 && code < 200;
        // With redirects followed, a 302 with Location is skipped and the 200 after it is final. A
        // 304, a 3xx without Location, or a 302 when redirects are not followed is itself the
        // answer.
        const bool redirectHop = t->request_.followRedirects && code >= 300 && code < 400 && code != 304 &&
                                 t->blockHasLocation_;
        if (!interim && !redirectHop) {
            // From here on a failed, cancelled or timed-out transfer can still report this
            // response. The sink learns the status before the size and before any body byte.
            t->finalResponseArrived_ = true;
            t->request_.sink->responseStatus(code);
            // Stays -1 without a Content-Length. For a compressed body it is the encoded length,
            // so it can differ from the count of decoded bytes in onWrite.
            curl_off_t length = -1;
            if (curl_easy_getinfo(t->easy(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
                t->request_.sink->expectSize(static_cast<std::uint64_t>(length));
            if (t->request_.listener) {
                std::optional<std::uint64_t> announced;
                if (length >= 0) announced = static_cast<std::uint64_t>(length);
                if (auto head = t->responseHead()) t->request_.listener->responseStarted(*head, announced);
            }
        }
    } else if (startsWithIgnoringAsciiCase(line, "location:")) {
        t->blockHasLocation_ = true;
    }
    return n;
}

size_t HttpTransfer::onWrite(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<HttpTransfer*>(self);
    const size_t n = size * count;
    t->touch();
    if (!t->request_.sink->write(reinterpret_cast<const std::uint8_t*>(data), n)) {
        // Returning 0 makes libcurl end the transfer with a write error; the flag lets finish()
        // tell a refusing sink from other causes.
        t->sinkRefused_ = true;
        return 0;
    }
    t->received_ += n;
    if (t->request_.listener) t->request_.listener->bodyReceived(t->received_);
    return n;
}

size_t HttpTransfer::onRead(char* buffer, size_t size, size_t count, void* self) {
    auto* t = static_cast<HttpTransfer*>(self);
    t->touch();
    auto n = t->request_.body->read(reinterpret_cast<std::uint8_t*>(buffer), size * count);
    // A count of zero tells libcurl that the body has ended, so a read error has to come as an
    // empty optional, which aborts the transfer.
    return n ? *n : CURL_READFUNC_ABORT;
}

// Does not call touch(): libcurl also calls this during a stall, and the idle deadline would then
// never pass.
int HttpTransfer::onProgress(void* self, curl_off_t, curl_off_t, curl_off_t total, curl_off_t sent) {
    auto* t = static_cast<HttpTransfer*>(self);
    // libcurl calls this often, also while nothing moves.
    if (sent > 0 && sent != t->reportedSent_) {
        t->reportedSent_ = sent;
        // The total is 0 when libcurl does not know it.
        t->request_.listener->bodySent(static_cast<std::uint64_t>(sent), static_cast<std::uint64_t>(std::max<curl_off_t>(total, 0)));
    }
    return 0;
}

// libcurl asks for this when it must send the body again, for instance after a redirect. Only a
// return to the very start is supported; for anything else it is told that seeking is impossible.
int HttpTransfer::onSeek(void* self, curl_off_t offset, int origin) {
    auto* t = static_cast<HttpTransfer*>(self);
    if (origin == SEEK_SET && offset == 0 && t->request_.body->rewind()) return CURL_SEEKFUNC_OK;
    return CURL_SEEKFUNC_CANTSEEK;
}

// Runs when libcurl sets up a TLS connection, so a redirect to another host gets its own
// evaluation with that host's name.
CURLcode HttpTransfer::onSslContext(CURL* easy, void* sslContext, void* self) {
    auto* t = static_cast<HttpTransfer*>(self);
    // The host of this hop: libcurl updates the effective URL before it
    // connects to a redirect target.
    char* effective = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
    std::string host;
    CurlUrl url(curl_url());
    char* part = nullptr;
    if (url && effective && curl_url_set(url.get(), CURLUPART_URL, effective, 0) == CURLUE_OK &&
        curl_url_get(url.get(), CURLUPART_HOST, &part, 0) == CURLUE_OK) {
        host = part;
        // The string was allocated by libcurl and is released with its own function, after the
        // copy into host.
        curl_free(part);
    }
    // The observations are shared with the handshake code; finish() reads back what it recorded
    // there.
    prepareTlsContext(sslContext, t->request_.tls, std::move(host), t->observations_);
    return CURLE_OK;
}

// Called from onHeader during the transfer as well as at its end, so it relies on nothing but what
// the handle knows at that moment.
std::optional<HttpResponseHead> HttpTransfer::responseHead() const {
    HttpResponseHead head;
    curl_easy_getinfo(easy(), CURLINFO_RESPONSE_CODE, &head.status);
    long redirects = 0;
    curl_easy_getinfo(easy(), CURLINFO_REDIRECT_COUNT, &redirects);
    char* effective = nullptr;
    curl_easy_getinfo(easy(), CURLINFO_EFFECTIVE_URL, &effective);
    // Without redirects the URL is the page's own (libcurl would add "/").
    head.url = redirects > 0 && effective ? std::string(effective) : request_.url;
    std::vector<HeaderField> fields;
    struct curl_header* prev = nullptr;
    // The -1 selects the last request of a redirect chain, and CURLH_HEADER leaves out trailers
    // and the headers of interim and CONNECT responses.
    while (struct curl_header* h = curl_easy_nextheader(easy(), CURLH_HEADER, -1, prev)) {
        fields.emplace_back(h->name, h->value);
        prev = h;
    }
    head.headers = mergeResponseHeaders(fields);
    return head;
}

// An HTTP error status is not a failure here: a 404 ends with CURLE_OK and is Completed, leaving
// the status to be judged later.
HttpCompletion HttpTransfer::finish(CURLcode code) {
    HttpCompletion c;
    if (code == CURLE_OK) {
        c.outcome = HttpCompletion::Outcome::Completed;
        c.response = responseHead();
    } else {
        TransportFailure failure;
        failure.curlCode = code;
        curl_easy_getinfo(easy(), CURLINFO_OS_ERRNO, &failure.osErrno);
        failure.serverTrustRejected = observations_->serverTrustRejected;
        failure.clientCertificateRequested = observations_->clientCertificateRequested;
        failure.responseTooLarge = sinkRefused_;
        c.outcome = HttpCompletion::Outcome::Failed;
        c.error = classifyTransportFailure(failure);
        // The buffer holds the more specific message but can be empty; the generic text for the
        // code then stands in.
        c.detail = errorBuffer_[0] ? errorBuffer_.data() : curl_easy_strerror(code);
        // A refused body drops the response, so the answer is built from the transport error and
        // not from the server's status.
        if (finalResponseArrived_ && c.error != HttpTransportError::ResponseTooLarge) c.response = responseHead();
    }
    c.sink = std::move(request_.sink);
    return c;
}

HttpCompletion HttpTransfer::finishCancelled() {
    HttpCompletion c;
    c.outcome = HttpCompletion::Outcome::Cancelled;
    c.error = HttpTransportError::Cancelled;
    // The handle is still readable after a cancel, so a response that had already arrived is
    // reported along with it.
    if (finalResponseArrived_) c.response = responseHead();
    c.sink = std::move(request_.sink);
    return c;
}

// Once the final headers are in, the response goes along: answerForCompletion then gives the
// server's status, say 200, with an error result. Before that the page gets the time-out's own
// negative status and text.
HttpCompletion HttpTransfer::finishTimedOut() {
    HttpCompletion c;
    c.outcome = HttpCompletion::Outcome::Failed;
    c.error = HttpTransportError::TimedOut;
    c.detail = "idle time-out";
    if (finalResponseArrived_) c.response = responseHead();
    c.sink = std::move(request_.sink);
    return c;
}

}  // namespace ltn
