/*
 * Measures named intervals: add stores a start time under the lower-cased name, and remove logs
 * the elapsed time and drops the entry.
 */
#include "LTNTimer.hpp"

#include "LTNMessages.hpp"
#include "LTNSettings.hpp"
#include "platform/Clock.hpp"
#include "platform/Log.hpp"

namespace ltn {

LTNTimer& LTNTimer::sharedInstance() {
    static LTNTimer timer;
    return timer;
}

void LTNTimer::add(std::string_view name) {
    const std::string key = lowercased(name);
    // A second start under a running name leaves the first start time standing.
    if (items_.count(key)) {
        logf(msg::kTimerExists, name);
        return;
    }
    items_[key] = LTNTimerItem{std::string(name), Clock::now(), 0};
}

void LTNTimer::remove(std::string_view name) {
    auto it = items_.find(lowercased(name));
    if (it == items_.end()) {
        logf(msg::kTimerMissing, name);
        return;
    }
    it->second.ended = Clock::now();
    logDetail(fmt(msg::kTimerElapsed, it->second.name, (it->second.ended - it->second.started) * 1000.0));
    items_.erase(it);
}

}  // namespace ltn
