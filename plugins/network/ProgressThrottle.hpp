#pragma once
// Coalesces progress: any thread may say "something moved" as often as it
// likes; the main thread hears of it at most once per main-loop turn and at
// most once per interval, always with the latest figures.
#include <atomic>
#include <functional>
#include <memory>

namespace ltn {

class ProgressThrottle : public std::enable_shared_from_this<ProgressThrottle> {
public:
    static constexpr double kDefaultIntervalSeconds = 0.05;  // about 20 a second

    // `emit` runs on the main thread and reads the figures itself.
    static std::shared_ptr<ProgressThrottle> create(std::function<void()> emit,
                                                    double intervalSeconds = kDefaultIntervalSeconds);

    // Any thread.
    void poke();
    // Main thread: nothing is emitted after this.
    void stop() { stopped_ = true; }

private:
    ProgressThrottle(std::function<void()> emit, double interval) : emit_(std::move(emit)), interval_(interval) {}
    void run();   // main thread
    void fire();  // main thread

    std::function<void()> emit_;
    double interval_;
    std::atomic<bool> pending_{false};
    std::atomic<bool> stopped_{false};
    double lastEmitted_ = -1e9;  // main thread
};

}  // namespace ltn
