/*
 * Takes batches of commands as JSON text, parses them and runs each command on its plugin in the
 * order the batches arrived. Every batch gets a holder in queue_ before it is parsed, and large
 * ones are parsed on a worker that posts a new pass when done. executePending drains the queue on
 * the main thread in time slices, with passRunning_ keeping passes from nesting. Commands that are
 * malformed, throw or cannot be found are logged, and the page is told through the delegate where
 * there is a callback id and, for unknown names, a hint.
 */
#include "LTNCommandQueue.hpp"

#include <mutex>

#include "LTNBridgeTrace.hpp"
#include "LTNCommandDelegate.hpp"
#include "LTNDeveloperHints.hpp"
#include "LTNMessages.hpp"
#include "LTNPlugin.hpp"
#include "LTNPluginHost.hpp"
#include "LTNWebViewEngineProtocol.hpp"
#include "platform/Clock.hpp"
#include "platform/Utf8.hpp"
#include "platform/Log.hpp"
#include "platform/MainLoop.hpp"
#include "platform/WorkerPool.hpp"

namespace ltn {

namespace {
constexpr std::size_t kLoggedPrefix = 32;
constexpr const char* kFetchMessagesScript = "lanthorn.require('lanthorn/exec').nativeFetchMessages()";
}  // namespace

std::string describeTextForLog(const std::string& text) {
    // Batches can carry passwords and keys: never log more than a short prefix.
    const std::size_t cut = utf8PrefixLength(text, kLoggedPrefix);
    // The cut comes from the UTF-8 helper so that no character is split. The byte count is that of
    // the whole text, so 100 ASCII letters end in "… (100 bytes)".
    std::string out = text.substr(0, cut);
    if (cut < text.size()) out += "…";
    return out + " (" + std::to_string(text.size()) + " bytes)";
}

// One batch on its way from text to commands. It is shared between queue and worker, so a parse
// can finish even if the queue is gone. State leaves Parsing once, under the mutex, and the batch
// is filled before Ready is set.
struct LTNCommandQueue::BatchHolder {
    enum class State { Parsing, Ready, Failed };
    std::mutex mutex;
    State state = State::Parsing;
    Value batch;          // the parsed array of wire commands
    std::size_t next = 0;  // index of the next command to run
};

namespace {
// Parses batch text; failures are logged with a prefix only.
std::optional<Value> parseBatch(const std::string& text) {
    JsonParseResult parsed = parseJson(text);
    if (!parsed.value) {
        logf(msg::kJsonObjectError, parsed.error, describeTextForLog(text));
        return std::nullopt;
    }
    if (!parsed.value->is_array()) {
        logf(msg::kJsonObjectError, "batch is not an array", describeTextForLog(text));
        return std::nullopt;
    }
    return std::move(parsed.value);
}

// Freeing a large spent batch can make the allocator consolidate its heap for
// milliseconds; do it off the main thread.
void releaseSpentBatch(Value&& batch) {
    constexpr std::size_t kLargeBatch = 512;
    // Commands already moved out still count as elements, so this is the full length of the batch.
    // A smaller one stays in its holder and is freed with it.
    if (batch.size() < kLargeBatch) return;
    // Copies of the task share the one value through the pointer, so the batch is never duplicated
    // on its way to the worker.
    WorkerPool::shared().submit([spent = std::make_shared<Value>(std::move(batch))]() mutable { spent.reset(); });
}
// Marks a pass as running for its scope, whatever way the scope is left.
class PassScope {
public:
    // Must not be nested on the same flag: the inner scope would clear it while the outer pass
    // still runs.
    explicit PassScope(bool& running) : running_(running) { running_ = true; }
    ~PassScope() { running_ = false; }
    PassScope(const PassScope&) = delete;
    PassScope& operator=(const PassScope&) = delete;

private:
    bool& running_;
};
}  // namespace

LTNCommandQueue::LTNCommandQueue(LTNPluginHost& host, LTNCommandDelegate& delegate)
    : host_(&host), delegate_(&delegate), life_(this) {}

LTNCommandQueue::~LTNCommandQueue() = default;

// Neither pointer is owned. Batches still queued are drained by later passes, but their commands
// then end in false without reaching a plugin.
void LTNCommandQueue::dispose() {
    host_ = nullptr;
    delegate_ = nullptr;
}

void LTNCommandQueue::enqueueCommandBatch(const std::string& batchText) {
    if (batchText.empty()) return;
    auto holder = std::make_shared<BatchHolder>();
    // Queued before parsing, so a small batch that is ready at once still runs after a large one
    // that came earlier.
    queue_.push_back(holder);
    auto finish = [](BatchHolder& h, std::optional<Value> batch) {
        std::lock_guard lock(h.mutex);
        if (batch && !batch->empty()) {
            h.batch = std::move(*batch);
            h.state = BatchHolder::State::Ready;
        } else {
            // Empty and unreadable batches must never block the queue.
            h.state = BatchHolder::State::Failed;
        }
    };
    // Only the background branch starts a pass by itself; after an inline parse the caller has to
    // call executePending.
    if (utf16Length(batchText) >= kBackgroundParseUnits) {
        WorkerPool::shared().submit([holder, text = batchText, finish, weakSelf = life_.weak()] {
            finish(*holder, parseBatch(text));
            // Posted after finish, so the pass it starts no longer finds this batch in Parsing.
            MainLoop::post([weakSelf] {
                if (auto* self = weakSelf.get()) self->executePending();
            });
        });
    } else {
        finish(*holder, parseBatch(batchText));
    }
}

void LTNCommandQueue::fetchCommandsFromJs() {
    LTNWebViewEngineProtocol* engine = host_ ? host_->webViewEngine() : nullptr;
    if (!engine) return;
    engine->evaluateJavaScript(kFetchMessagesScript, [weakSelf = life_.weak()](const LTNScriptResult& r) {
        auto* self = weakSelf.get();
        if (!self || r.kind != LTNScriptResult::Kind::String) return;
        self->enqueueCommandBatch(r.text);
        self->executePending();
    });
}

void LTNCommandQueue::schedulePass() {
    MainLoop::post([weakSelf = life_.weak()] {
        if (auto* self = weakSelf.get()) self->executePending();
    });
}

void LTNCommandQueue::executePending() {
    // An action may lead back here, for example when a script result brings new commands. The
    // outer loop picks those up, since it tests queue_ again after each batch.
    if (passRunning_) return;
    PassScope pass(passRunning_);
    startExecutionTime_ = Clock::now();

    while (!queue_.empty()) {
        std::shared_ptr<BatchHolder> holder = queue_.front();
        {
            std::lock_guard lock(holder->mutex);
            if (holder->state == BatchHolder::State::Parsing) return;  // its parse schedules the next pass
            if (holder->state == BatchHolder::State::Failed) {
                queue_.pop_front();
                continue;
            }
        }
        // Ready batches are only touched on the main thread from here on.
        while (holder->next < holder->batch.size()) {
            Value wire = std::move(holder->batch[holder->next++]);
            // The holder leaves the queue before its last command runs, so the queue_.empty() test
            // below sees only other work. The local shared pointer keeps the holder alive, and the
            // inner loop ends whether or not the batch was moved away.
            if (holder->next == holder->batch.size()) {
                queue_.pop_front();
                releaseSpentBatch(std::move(holder->batch));
            }
            executeWire(std::move(wire));
            // Tested after a command, so each pass that finds a ready one makes progress. The rest
            // waits for a posted pass, which gives the main loop a turn; next remembers the place
            // within the batch.
            if (!queue_.empty() && Clock::now() - startExecutionTime_ > kSliceSeconds) {
                schedulePass();
                return;
            }
        }
    }
}

bool LTNCommandQueue::executeWire(const Value& wire) { return executeWire(Value(wire)); }

bool LTNCommandQueue::executeMessage(Value&& wire) {
    // Within a running pass the command runs under the outer scope, as a second one would clear
    // the flag too early.
    if (passRunning_) return executeWire(std::move(wire));
    PassScope pass(passRunning_);
    return executeWire(std::move(wire));
}

bool LTNCommandQueue::executeWire(Value&& wire) {
    LTNInvokedUrlCommand::Decoded decoded =
        LTNInvokedUrlCommand::decode(std::move(wire), host_ ? &host_->byteStore() : nullptr);
    if (!decoded.command) {
        logf(msg::kMalformedCommand, decoded.error);
        // A malformed command can still have yielded a callback id, and then the page gets a
        // JsonError instead of waiting for an answer.
        if (decoded.callbackId && delegate_) {
            delegate_->sendPluginResult(
                LTNPluginResult::messageAsString(LTNCommandStatus::JsonError, "malformed command: " + decoded.error),
                decoded.callbackId);
        }
        return false;
    }
    return execute(decoded.command);
}

bool LTNCommandQueue::execute(const CommandPtr& command) {
    // Traced ahead of the checks, so refused commands are logged too; one without a callback id
    // appears as "INVALID".
    if (trace_ && command)
        trace_->commandStarted(command->callbackId().value_or("INVALID"), command->className(), command->methodName());
    if (!command || command->className().empty() || command->methodName().empty()) {
        logLine(msg::kClassOrMethodMissing);
        if (command && explainService_) refuse(command, missingNameHint(command->className(), command->methodName()));
        return false;
    }
    if (!host_ || !delegate_) return false;
    // Taken before the action runs: if that disposes of the queue, delegate_ turns null, but the
    // catch blocks still have their reference.
    LTNCommandDelegate& delegate = *delegate_;
    std::shared_ptr<LTNPlugin> plugin = host_->getCommandInstance(command->className());
    if (!plugin) {
        logf(msg::kPluginNotFound, command->className());
        if (explainService_) refuse(command, explainService_(command->className()));
        return false;
    }
    const double start = Clock::now();
    bool found = false;
    try {
        found = plugin->callAction(command->methodName(), command);
    } catch (const std::exception& e) {
        // The action exists even though it threw, so the page gets this error and not an
        // unknown-action hint as well.
        found = true;
        logf(msg::kActionThrew, command->methodName(), command->className(), e.what());
        delegate.sendPluginResult(LTNPluginResult::messageAsString(LTNCommandStatus::Error, e.what()),
                                  command->callbackId());
    } catch (...) {
        found = true;
        logf(msg::kActionThrew, command->methodName(), command->className(), "unknown exception");
        delegate.sendPluginResult(LTNPluginResult::messageAsString(LTNCommandStatus::Error, "unknown exception"),
                                  command->callbackId());
    }
    if (!found) {
        logf(msg::kMethodNotDefined, command->methodName() + ":", command->className());
        if (explainService_) refuse(command, unknownActionHint(command->className(), command->methodName(), plugin->actionNames()));
    }
    // Seconds to milliseconds: 0.025 s gives 25. This covers only the time the call held this
    // thread, not work the action passed on.
    const double elapsedMs = (Clock::now() - start) * 1000.0;
    if (elapsedMs > kThreadWarningMs) logf(msg::kThreadWarning, command->className(), elapsedMs);
    return found;
}

void LTNCommandQueue::refuse(const CommandPtr& command, const std::string& why) {
    // A command sent without a callback has nobody to tell.
    if (!delegate_ || !command->callbackId()) return;
    delegate_->sendPluginResult(LTNPluginResult::messageAsString(LTNCommandStatus::Error, why), command->callbackId());
}

}  // namespace ltn
