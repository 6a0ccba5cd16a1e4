#include "Clock.hpp"

#include <atomic>
#include <chrono>

namespace ltn {
namespace {

class SteadyClock : public Clock {
public:
    double nowSeconds() const override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
};

const SteadyClock gSteady;
std::atomic<const Clock*> gClock{&gSteady};

}  // namespace

const Clock& Clock::instance() { return *gClock.load(); }

ScopedClock::ScopedClock(const Clock& clock) : previous_(gClock.exchange(&clock)) {}
ScopedClock::~ScopedClock() { gClock.store(previous_); }

}  // namespace ltn
