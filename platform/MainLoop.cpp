#include "MainLoop.hpp"

#include <glib.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "Clock.hpp"
#include "Log.hpp"

namespace ltn {
namespace {

// A turn stops early after this long so a flood of tasks cannot freeze frames.
constexpr double kTurnBudgetSeconds = 0.008;

struct Dispatcher {
    std::mutex mutex;
    std::deque<Task> queue;
    GSource* source = nullptr;
    std::atomic<std::thread::id> mainThread{};
};

Dispatcher& dispatcher() {
    static Dispatcher d;
    return d;
}

void runGuarded(const Task& task) {
    try {
        task();
    } catch (const std::exception& e) {
        logf("Uncaught exception in main-thread task: %@", e.what());
    } catch (...) {
        logLine("Uncaught exception in main-thread task");
    }
}

gboolean prepare(GSource*, gint* timeout) {
    *timeout = -1;
    auto& d = dispatcher();
    std::lock_guard lock(d.mutex);
    return !d.queue.empty();
}

gboolean check(GSource*) {
    auto& d = dispatcher();
    std::lock_guard lock(d.mutex);
    return !d.queue.empty();
}

gboolean dispatch(GSource*, GSourceFunc, gpointer) {
    auto& d = dispatcher();
    std::deque<Task> turn;
    {
        std::lock_guard lock(d.mutex);
        turn.swap(d.queue);
    }
    const double start = Clock::now();
    while (!turn.empty()) {
        Task task = std::move(turn.front());
        turn.pop_front();
        runGuarded(task);
        if (!turn.empty() && Clock::now() - start > kTurnBudgetSeconds) break;
    }
    if (!turn.empty()) {
        // Unrun tasks go back in front of anything posted meanwhile.
        std::lock_guard lock(d.mutex);
        while (!turn.empty()) {
            d.queue.push_front(std::move(turn.back()));
            turn.pop_back();
        }
    }
    return G_SOURCE_CONTINUE;
}

GSourceFuncs kFuncs = {prepare, check, dispatch, nullptr, nullptr, nullptr};

struct TimerTask {
    Task task;
};

}  // namespace

void MainLoop::initialize() {
    auto& d = dispatcher();
    std::lock_guard lock(d.mutex);
    if (d.source) return;
    d.mainThread.store(std::this_thread::get_id());
    d.source = g_source_new(&kFuncs, sizeof(GSource));
    g_source_set_priority(d.source, G_PRIORITY_DEFAULT);
    g_source_set_name(d.source, "ltn-main-loop");
    g_source_attach(d.source, g_main_context_default());
}

bool MainLoop::isMainThread() { return dispatcher().mainThread.load() == std::this_thread::get_id(); }

void MainLoop::post(Task task) {
    auto& d = dispatcher();
    bool wasEmpty;
    {
        std::lock_guard lock(d.mutex);
        wasEmpty = d.queue.empty();
        d.queue.push_back(std::move(task));
    }
    // The main thread checks the queue before it sleeps; only a sleeping
    // loop needs the (system-call) wake-up, and only for the first task.
    if (wasEmpty && !isMainThread()) g_main_context_wakeup(g_main_context_default());
}

std::uint32_t MainLoop::postAfter(unsigned milliseconds, Task task) {
    auto* t = new TimerTask{std::move(task)};
    GSource* source = g_timeout_source_new(milliseconds);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            runGuarded(static_cast<TimerTask*>(data)->task);
            return G_SOURCE_REMOVE;
        },
        t, [](gpointer data) { delete static_cast<TimerTask*>(data); });
    const std::uint32_t id = g_source_attach(source, g_main_context_default());
    g_source_unref(source);
    return id;
}

void MainLoop::cancel(std::uint32_t timerId) {
    if (timerId == 0) return;
    if (GSource* s = g_main_context_find_source_by_id(g_main_context_default(), timerId)) g_source_destroy(s);
}

bool MainLoop::runUntil(const std::function<bool()>& done, double timeoutSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Bounded wait so the deadline is honoured even when nothing wakes us.
        if (!g_main_context_iteration(g_main_context_default(), FALSE)) g_usleep(1000);
    }
    return true;
}

void MainLoop::runPending() {
    while (pendingCount() > 0) g_main_context_iteration(g_main_context_default(), TRUE);
}

std::size_t MainLoop::pendingCount() {
    auto& d = dispatcher();
    std::lock_guard lock(d.mutex);
    return d.queue.size();
}

}  // namespace ltn
