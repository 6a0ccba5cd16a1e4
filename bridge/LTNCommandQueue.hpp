#pragma once
// Runs page commands on the main thread: single commands at once from script
// messages, and batches of JSON text in 8 ms slices. Long batch text is
// parsed on a worker; batches still run in their order of arrival.
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "LTNInvokedUrlCommand.hpp"
#include "platform/LifeToken.hpp"
#include "platform/Value.hpp"

namespace ltn {

class LTNBridgeTrace;
class LTNCommandDelegate;
class LTNPluginHost;

class LTNCommandQueue {
public:
    static constexpr std::size_t kBackgroundParseUnits = 4096;  // UTF-16 code units
    static constexpr double kSliceSeconds = 0.008;
    static constexpr double kThreadWarningMs = 10;

    // Plugins come from `host`; malformed commands and failed actions are
    // answered through `delegate`.
    LTNCommandQueue(LTNPluginHost& host, LTNCommandDelegate& delegate);
    ~LTNCommandQueue();
    LTNCommandQueue(const LTNCommandQueue&) = delete;
    LTNCommandQueue& operator=(const LTNCommandQueue&) = delete;

    void dispose();

    void enqueueCommandBatch(const std::string& batchText);
    void fetchCommandsFromJs();
    void executePending();

    // Decodes one wire command and runs it. A malformed command is logged and,
    // when its callback identifier can be read, answered with a JSON error.
    bool executeWire(const Value& wire);
    bool executeWire(Value&& wire);
    bool execute(const CommandPtr& command);
    // A command from a script message: run as a pass of its own, so what
    // its action answers at once goes to the page in the same turn.
    bool executeMessage(Value&& wire);

    // Developer mode: a command that would be dropped is answered with an
    // error that says why; `explain` gives the text for a service that is
    // not there. Unset (the default), such commands are dropped with a log line.
    using ServiceExplainer = std::function<std::string(const std::string& service)>;
    void setServiceExplainer(ServiceExplainer explain) { explainService_ = std::move(explain); }

    // Told of every command as it starts (--trace-bridge); null: no trace.
    void setTrace(LTNBridgeTrace* trace) { trace_ = trace; }

    bool currentlyExecuting() const { return passRunning_; }
    std::size_t queuedBatchCount() const { return queue_.size(); }

private:
    struct BatchHolder;
    void schedulePass();
    void refuse(const CommandPtr& command, const std::string& why);

    LTNPluginHost* host_;
    LTNCommandDelegate* delegate_;
    std::deque<std::shared_ptr<BatchHolder>> queue_;
    bool passRunning_ = false;
    double startExecutionTime_ = 0;
    ServiceExplainer explainService_;
    LTNBridgeTrace* trace_ = nullptr;
    // Lets tasks posted to the main loop notice that the queue is gone.
    LifeToken<LTNCommandQueue> life_;
};

// Short, secret-free description of a text for log lines.
std::string describeTextForLog(const std::string& text);

}  // namespace ltn
