/*
 * Turns bursts of poke() into spaced calls of emit_ on the main loop. The first poke posts run(),
 * which fires at once or after the rest of the interval; until then pending_ absorbs further
 * pokes.
 */
#include "ProgressThrottle.hpp"

#include <cmath>

#include "platform/Clock.hpp"
#include "platform/MainLoop.hpp"

namespace ltn {

std::shared_ptr<ProgressThrottle> ProgressThrottle::create(std::function<void()> emit, double intervalSeconds) {
    return std::shared_ptr<ProgressThrottle>(new ProgressThrottle(std::move(emit), intervalSeconds));
}

void ProgressThrottle::poke() {
    if (stopped_ || pending_.exchange(true)) return;
    MainLoop::post([self = shared_from_this()] { self->run(); });
}

void ProgressThrottle::run() {
    if (stopped_) return;
    const double wait = lastEmitted_ + interval_ - Clock::now();
    if (wait <= 0) return fire();
    // Rounded up so the timer does not come early: 0.0123 s left becomes 13 ms.
    const auto ms = static_cast<unsigned>(std::ceil(wait * 1000));
    MainLoop::postAfter(ms, [self = shared_from_this()] { self->fire(); });
}

void ProgressThrottle::fire() {
    if (stopped_) return;
    // Re-armed first: what moves while the page hears of this comes next time.
    pending_ = false;
    lastEmitted_ = Clock::now();
    emit_();
}

}  // namespace ltn
