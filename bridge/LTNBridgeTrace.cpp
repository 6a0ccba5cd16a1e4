/*
 * Times page commands from start to result and logs a line for each result, plus totals per
 * service and action. commandStarted files an open entry under the callback id, resultSent looks
 * it up to compute the elapsed time, and logSummary prints and resets everything. One mutex guards
 * both maps across these calls.
 */
#include "LTNBridgeTrace.hpp"

#include <cstdint>
#include <cstdio>

#include "platform/Clock.hpp"
#include "platform/Log.hpp"

namespace ltn {

namespace {
constexpr const char* kNoCallback = "INVALID";
constexpr const char* kCommandLine = "trace %@.%@ id=%@ no result asked";
constexpr const char* kResultLine = "trace %@.%@ id=%@ %@ ms status=%d bytes=%d%@";
constexpr const char* kSummaryLine = "trace summary %@: %d commands, %d results, %@ ms, %d bytes";
constexpr const char* kTotalLine = "trace summary: %d commands, %@ ms until their results";

std::string milliseconds(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", ms);
    return text;
}
}  // namespace

void LTNBridgeTrace::commandStarted(const std::string& callbackId, const std::string& service,
                                    const std::string& action) {
    std::lock_guard lock(mutex_);
    totals_[service + "." + action].commands += 1;
    if (callbackId == kNoCallback) {
        logAlways(fmt(kCommandLine, service, action, callbackId));
        // Counted but not opened, since no result will come to close it. A summary can therefore
        // show more commands than results.
        return;
    }
    open_[callbackId] = Started{service, action, Clock::now()};
}

void LTNBridgeTrace::resultSent(const std::string& callbackId, int status, bool keep, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    auto it = open_.find(callbackId);
    if (it == open_.end()) return;  // not a page command (an event the host sends on its own)
    const double ms = (Clock::now() - it->second.start) * 1000.0;
    Totals& totals = totals_[it->second.service + "." + it->second.action];
    totals.results += 1;
    totals.bytes += bytes;
    // Kept results add to the count and bytes, but the time is added once, at the final one. Kept
    // results at 5 and 20 ms and a last one at 30 ms add 30, not 55.
    if (!keep) totals.ms += ms;
    logAlways(fmt(kResultLine, it->second.service, it->second.action, callbackId, milliseconds(ms), status,
                  static_cast<std::int64_t>(bytes), keep ? " (kept)" : ""));
    // A kept callback stays open, so its next result is again measured from the command's start.
    if (!keep) open_.erase(it);
}

void LTNBridgeTrace::logSummary() {
    std::lock_guard lock(mutex_);
    std::size_t commands = 0;
    double ms = 0;
    for (const auto& [name, t] : totals_) {
        logAlways(fmt(kSummaryLine, name, static_cast<std::int64_t>(t.commands), static_cast<std::int64_t>(t.results),
                      milliseconds(t.ms), static_cast<std::int64_t>(t.bytes)));
        commands += t.commands;
        ms += t.ms;
    }
    logAlways(fmt(kTotalLine, static_cast<std::int64_t>(commands), milliseconds(ms)));
    totals_.clear();
    // A command still open here loses its start time, and its later result is ignored by
    // resultSent.
    open_.clear();
}

}  // namespace ltn
