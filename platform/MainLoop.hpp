#pragma once
// The main-thread dispatcher. post() queues a task for a later turn of the
// GLib default main context in strict FIFO order across all threads: one
// queue drained by one GSource. A task posted while a turn runs waits for
// the next turn, so work can yield and input and redraw get their share.
#include <cstdint>
#include <functional>

namespace ltn {

using Task = std::function<void()>;

class MainLoop {
public:
    // Must first be called on the thread that runs the default main context.
    static void initialize();
    static bool isMainThread();

    static void post(Task task);

    // One-shot timer on the main thread; returns an id for cancel().
    static std::uint32_t postAfter(unsigned milliseconds, Task task);
    static void cancel(std::uint32_t timerId);

    // Iterates the default main context until `done` holds or `timeoutSeconds`
    // pass; true when `done` held. For tests and command-line tools.
    static bool runUntil(const std::function<bool()>& done, double timeoutSeconds);
    // Runs turns until no posted task is left (timers are not waited for).
    static void runPending();
    static std::size_t pendingCount();
};

}  // namespace ltn
