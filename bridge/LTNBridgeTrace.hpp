#pragma once
// --trace-bridge: one log line per command (service, action, callback id,
// milliseconds until its result, status, result bytes) and a summary per
// service and action when the run ends. The queue reports commands as they
// start, the command delegate results as they leave; with no trace those
// hooks are a null pointer.
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

namespace ltn {

class LTNBridgeTrace {
public:
    LTNBridgeTrace() = default;
    LTNBridgeTrace(const LTNBridgeTrace&) = delete;
    LTNBridgeTrace& operator=(const LTNBridgeTrace&) = delete;

    // Main thread, as the queue starts a command.
    void commandStarted(const std::string& callbackId, const std::string& service, const std::string& action);
    // Any thread, as a result leaves for the page.
    void resultSent(const std::string& callbackId, int status, bool keep, std::size_t bytes);
    // The summary lines; the counts start again.
    void logSummary();

private:
    struct Started {
        std::string service, action;
        double start = 0;
    };
    struct Totals {
        std::size_t commands = 0, results = 0, bytes = 0;
        double ms = 0;
    };
    std::mutex mutex_;
    std::unordered_map<std::string, Started> open_;  // by callback id
    std::map<std::string, Totals> totals_;           // by "service.action"
};

}  // namespace ltn
