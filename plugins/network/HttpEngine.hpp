#pragma once
// Runs HTTP requests on one engine thread that drives a libcurl multi
// handle; one easy handle per request, no connection shared between
// requests. Completions arrive on the main thread through MainLoop::post.
#include <cstdint>
#include <memory>

#include "HttpRequest.hpp"

namespace ltn {

class HttpEngine {
public:
    using TaskId = std::uint64_t;

    HttpEngine();
    ~HttpEngine();  // shutdown()
    HttpEngine(const HttpEngine&) = delete;
    HttpEngine& operator=(const HttpEngine&) = delete;

    // Any thread. `onComplete` runs once on the main thread, unless the
    // engine shuts down first. Only http and https URLs are fetched, on the
    // first request and on every redirect.
    TaskId start(HttpRequest request, HttpCompletionHandler onComplete);
    // Any thread. A running request ends as Cancelled; others are ignored.
    void cancel(TaskId id);
    // Stops the engine thread and drops every request without calling back.
    // Main thread (completions already posted are dropped too).
    void shutdown();

    // Requests the engine holds now (for tests and measurements).
    std::size_t activeCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ltn
