#pragma once
// One request on the engine thread: its easy handle, callbacks and idle
// deadline, and the completion it turns into. Internal to the engine.
#include <array>
#include <memory>

#include "CurlHandles.hpp"
#include "HttpRequest.hpp"
#include "TlsHandshake.hpp"

namespace ltn {

class HttpTransfer {
public:
    HttpTransfer(std::uint64_t id, HttpRequest request, HttpCompletionHandler onComplete);
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // Sets every option; false (with `failure` filled) when the handle
    // cannot be set up.
    bool configure(HttpCompletion& failure);

    std::uint64_t id() const { return id_; }
    CURL* easy() const { return easy_.get(); }
    double idleDeadline() const { return lastActivity_ + timeoutSeconds_; }

    // The completion for libcurl's result, for a cancel, or for the idle
    // time-out; hands over the handler too.
    HttpCompletion finish(CURLcode code);
    HttpCompletion finishCancelled();
    HttpCompletion finishTimedOut();
    HttpCompletionHandler takeHandler() { return std::move(onComplete_); }

private:
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onWrite(char* data, size_t size, size_t count, void* self);
    static size_t onRead(char* buffer, size_t size, size_t count, void* self);
    static int onSeek(void* self, curl_off_t offset, int origin);
    static int onProgress(void* self, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal,
                          curl_off_t uploaded);
    static CURLcode onSslContext(CURL* easy, void* sslContext, void* self);

    void touch();
    std::optional<HttpResponseHead> responseHead() const;

    std::uint64_t id_;
    HttpRequest request_;
    HttpCompletionHandler onComplete_;
    CurlEasy easy_;
    CurlSlist headerList_;
    std::shared_ptr<HandshakeObservations> observations_ = std::make_shared<HandshakeObservations>();
    std::array<char, CURL_ERROR_SIZE> errorBuffer_{};
    double timeoutSeconds_;
    double lastActivity_;
    bool blockHasLocation_ = false;
    bool finalResponseArrived_ = false;
    bool sinkRefused_ = false;
    std::uint64_t received_ = 0;
    curl_off_t reportedSent_ = 0;
};

}  // namespace ltn
