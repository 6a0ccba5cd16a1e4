/*
 * Drives all requests from one thread around a libcurl multi handle. Callers on other threads only
 * queue Start and Cancel commands under a mutex and wake the poll; the engine thread takes them in
 * batches, lets libcurl work, collects finished transfers and ends idle ones. A request in the
 * transfers map ends through finish(), which frees it and hands its completion to the main loop.
 * Shutdown silences completions first, then stops and joins the thread.
 */
#include "HttpEngine.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include "CurlHandles.hpp"
#include "HttpTransfer.hpp"
#include "OpenSslSetup.hpp"
#include "platform/Log.hpp"
#include "platform/MainLoop.hpp"
#include "platform/Url.hpp"

namespace ltn {

namespace {

double monotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The longest the engine thread sleeps without being woken.
constexpr int kMaxPollMs = 1000;

}  // namespace

struct HttpEngine::Impl {
    struct Command {
        enum class Kind { Start, Cancel } kind;
        TaskId id = 0;
        std::unique_ptr<HttpTransfer> transfer;
    };

    // Driven by the engine thread only; other threads do no more than call curl_multi_wakeup on
    // it, which libcurl allows from any thread.
    CurlMulti multi;
    std::thread thread;
    // Cleared by shutdown(): completions already posted see it and stay silent.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    std::atomic<TaskId> nextId{1};
    std::atomic<std::size_t> active{0};

    std::mutex mutex;
    std::deque<Command> commands;  // guarded by mutex
    bool stopping = false;         // guarded by mutex

    // Engine thread only.
    std::map<TaskId, std::unique_ptr<HttpTransfer>> transfers;

    // Queues a command in call order. The wakeup comes after the push, and libcurl remembers one
    // sent while nobody polls, so the next poll returns at once instead of sleeping on a waiting
    // command.
    void post(Command command) {
        {
            std::lock_guard lock(mutex);
            if (stopping) return;
            commands.push_back(std::move(command));
        }
        curl_multi_wakeup(multi.get());
    }

    void deliver(HttpCompletionHandler handler, HttpCompletion&& completion) {
        if (!handler) return;
        // HttpCompletion owns its sink through a unique_ptr and so cannot be copied. Holding it by
        // shared_ptr keeps the lambda copyable, as std::function requires of what it stores.
        auto shared = std::make_shared<HttpCompletion>(std::move(completion));
        // `alive` is captured by its shared_ptr, not through `this`, so a completion that runs
        // after the engine is gone can still test it.
        MainLoop::post([alive = alive, handler = std::move(handler), shared] {
            if (alive->load()) handler(std::move(*shared));
        });
    }

    // Invalidates `it`, so a caller that walks the map must have stepped past it. The handle
    // leaves the multi handle before the transfer that owns it is destroyed, and the handler is
    // taken out before that too.
    void finish(std::map<TaskId, std::unique_ptr<HttpTransfer>>::iterator it, HttpCompletion&& completion) {
        std::unique_ptr<HttpTransfer> transfer = std::move(it->second);
        transfers.erase(it);
        curl_multi_remove_handle(multi.get(), transfer->easy());
        HttpCompletionHandler handler = transfer->takeHandler();
        transfer.reset();  // the connection closes before the page hears of it
        --active;
        deliver(std::move(handler), std::move(completion));
    }

    void runCommands(std::deque<Command>& batch) {
        // Commands run in the order they were queued, so a Cancel posted after its Start finds the
        // transfer in the map. A Cancel for an id that has already ended finds nothing and does no
        // harm.
        for (auto& command : batch) {
            if (command.kind == Command::Kind::Start) {
                HttpTransfer* transfer = command.transfer.get();
                if (curl_multi_add_handle(multi.get(), transfer->easy()) != CURLM_OK) {
                    HttpCompletion failure;
                    failure.outcome = HttpCompletion::Outcome::Failed;
                    failure.detail = "curl_multi_add_handle failed";
                    --active;
                    // The transfer never entered the map, so finish() cannot be used here; it
                    // stays in the batch and is freed when run() clears it.
                    deliver(transfer->takeHandler(), std::move(failure));
                    continue;
                }
                transfers.emplace(command.id, std::move(command.transfer));
            } else if (auto it = transfers.find(command.id); it != transfers.end()) {
                HttpCompletion cancelled = it->second->finishCancelled();
                finish(it, std::move(cancelled));
            }
        }
    }

    void collectFinished() {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            // Copied out now, because the message is no longer valid once finish() removes the
            // handle from the multi handle.
            const CURLcode code = message->data.result;
            HttpTransfer* transfer = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
            if (!transfer) continue;
            auto it = transfers.find(transfer->id());
            if (it == transfers.end()) continue;
            HttpCompletion completion = transfer->finish(code);
            finish(it, std::move(completion));
        }
    }

    // Ends idle requests; returns the milliseconds until the next deadline.
    int expireIdle() {
        const double now = monotonicSeconds();
        double nearest = std::numeric_limits<double>::infinity();
        for (auto it = transfers.begin(); it != transfers.end();) {
            const double deadline = it->second->idleDeadline();
            if (deadline <= now) {
                // Step on before finish() erases the entry; erasing from a map leaves iterators to
                // other entries valid.
                auto expired = it++;
                HttpCompletion timedOut = expired->second->finishTimedOut();
                finish(expired, std::move(timedOut));
            } else {
                nearest = std::min(nearest, deadline);
                ++it;
            }
        }
        if (nearest == std::numeric_limits<double>::infinity()) return kMaxPollMs;
        // The extra millisecond makes up for the cast rounding down, so the poll does not return
        // just before the deadline. With 250.4 ms left it waits 251 ms; with 5 s left the clamp
        // cuts the wait to 1000 ms.
        return static_cast<int>(std::clamp((nearest - now) * 1000.0 + 1.0, 0.0, double(kMaxPollMs)));
    }

    void run() {
        std::deque<Command> batch;
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (stopping) break;
                // `batch` is empty here, so the swap takes the whole queue and leaves an empty
                // one. The commands then run without the mutex, and callers are not held up by
                // libcurl.
                batch.swap(commands);
            }
            runCommands(batch);
            batch.clear();
            int running = 0;
            curl_multi_perform(multi.get(), &running);
            collectFinished();
            const int waitMs = expireIdle();
            curl_multi_poll(multi.get(), nullptr, 0, waitMs, nullptr);
        }
        // Shut down: nobody hears of what was still running.
        for (auto& [id, transfer] : transfers) curl_multi_remove_handle(multi.get(), transfer->easy());
        transfers.clear();
        std::lock_guard lock(mutex);
        commands.clear();
        active = 0;
    }
};

HttpEngine::HttpEngine() : impl_(std::make_unique<Impl>()) {
    ensureTlsLibrariesInitialized();
    std::string sslVersion;
    if (!curlUsesOpenSsl(&sslVersion))
        logf("HTTP: libcurl uses %@ rather than OpenSSL; TLS requests will fail", sslVersion);
    impl_->multi.reset(curl_multi_init());
    // Started last, since run() uses the multi handle straight away. The bare pointer holds
    // because shutdown() joins the thread before Impl is freed.
    impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
    pthread_setname_np(impl_->thread.native_handle(), "ltn-http");
}

HttpEngine::~HttpEngine() { shutdown(); }

HttpEngine::TaskId HttpEngine::start(HttpRequest request, HttpCompletionHandler onComplete) {
    // Ids count up from 1. One is returned even when the request fails at once; that failure also
    // arrives through the main loop, never from inside this call.
    const TaskId id = impl_->nextId++;
    auto fail = [&](HttpTransportError error, std::string detail) {
        HttpCompletion failure;
        failure.outcome = HttpCompletion::Outcome::Failed;
        failure.error = error;
        failure.detail = std::move(detail);
        failure.sink = std::move(request.sink);
        impl_->deliver(std::move(onComplete), std::move(failure));
        return id;
    };
    const std::string scheme = urlScheme(request.url);
    if (scheme != "http" && scheme != "https") return fail(HttpTransportError::UnsupportedURL, "scheme not allowed");

    // The request and the handler belong to the transfer from here on, so `fail` must not be used
    // below; the handler is taken back from the transfer instead.
    auto transfer = std::make_unique<HttpTransfer>(id, std::move(request), std::move(onComplete));
    HttpCompletion failure;
    if (!transfer->configure(failure)) {
        impl_->deliver(transfer->takeHandler(), std::move(failure));
        return id;
    }
    // Counted before posting: the engine thread could otherwise finish the request and decrement
    // first, wrapping the unsigned count.
    ++impl_->active;
    Impl::Command command{Impl::Command::Kind::Start, id, std::move(transfer)};
    impl_->post(std::move(command));
    return id;
}

void HttpEngine::cancel(TaskId id) { impl_->post(Impl::Command{Impl::Command::Kind::Cancel, id, nullptr}); }

void HttpEngine::shutdown() {
    // A second call, such as the destructor's after an explicit shutdown, finds the thread already
    // joined and returns.
    if (!impl_->thread.joinable()) return;
    impl_->alive->store(false);
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    curl_multi_wakeup(impl_->multi.get());
    impl_->thread.join();
}

std::size_t HttpEngine::activeCount() const { return impl_->active.load(); }

}  // namespace ltn
