/*
 * Drives the bridge's command queue with JSON batches against a loaded test app and a probe plugin
 * that records the commands it gets. A batch goes in through enqueueCommandBatch, executePending
 * runs it in order until its time share is spent, and MainLoop::runPending carries out resumed
 * passes and delivers answers as scripts to the engine. Time comes from a fake clock, so limits
 * can be checked exactly. The background parsing test also holds the shared worker pool, which
 * shows which batches depend on a worker.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "bridge/LTNCommandQueue.hpp"
#include "platform/Log.hpp"
#include "platform/MainLoop.hpp"
#include "platform/WorkerPool.hpp"
#include "support/TestSupport.hpp"

namespace ltn {
namespace {
using namespace test;

// Maps the service name "Probe" to the class ProbePlugin; commands and the lookup in SetUp reach
// the plugin through that name.
constexpr const char* kConfig = R"(<widget id="org.lanthorn.queuetest">
    <feature name="Probe"><param name="ios-package" value="ProbePlugin"/></feature>
</widget>)";

class QueueTest : public ::testing::Test {
protected:
    // Tasks posted while loading are run first, so they cannot mix with what a test counts. The
    // probe then gets the fake clock.
    void SetUp() override {
        app.load();
        MainLoop::runPending();
        probe = std::dynamic_pointer_cast<ProbePlugin>(app.controller->getCommandInstance("probe"));
        ASSERT_TRUE(probe);
        probe->clock = &clockScope.clock;
    }
    LTNCommandQueue& queue() { return app.controller->commandQueue(); }
    // Lists callback identifiers in the order the probe got the commands, with "-" for a command
    // that has none.
    std::vector<std::string> received() const {
        std::vector<std::string> out;
        for (const auto& c : probe->received) out.push_back(c->callbackId().value_or("-"));
        return out;
    }
    // Identifiers are the prefix plus an index, so batchOf(2) gives c0 and c1. For the "slow"
    // action, arg is how many milliseconds the command takes on the fake clock.
    static std::string batchOf(int count, const std::string& action = "record", double arg = 0,
                               const std::string& prefix = "c") {
        Value batch = Value::array();
        for (int i = 0; i < count; ++i) batch.push_back(wire(prefix + std::to_string(i), "Probe", action, {arg}));
        return batch.dump();
    }

    // Declared before the app and the probe, so it is destroyed after them and the clock pointer
    // set in SetUp stays valid while the plugin lives.
    FakeClockScope clockScope;
    TestApp app{kConfig};
    std::shared_ptr<ProbePlugin> probe;
};

TEST_F(QueueTest, RoutesByServiceIgnoringCaseAndActionExactly) {
    LogCapture log;
    EXPECT_TRUE(queue().executeWire(wire("a", "PROBE", "record")));
    EXPECT_FALSE(queue().executeWire(wire("b", "probe", "Record")));
    EXPECT_FALSE(queue().executeWire(wire("c", "nothing", "record")));
    EXPECT_FALSE(queue().execute(std::make_shared<LTNInvokedUrlCommand>(Value::array(), "d", "", "record")));
    EXPECT_EQ(received(), (std::vector<std::string>{"a"}));
    // The comparison covers the whole log: each of the three failures leaves one line with its own
    // reason, and the successful command leaves none.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "ERROR: Method 'Record:' not defined in Plugin 'probe'",
                               "ERROR: Plugin 'nothing' not found, or is not a LTNPlugin. Check your plugin mapping in "
                               "config.xml.",
                               "ERROR: Classname and/or methodName not found for command.",
                           }));
}

// Names of plugin lifecycle methods sent as actions must find nothing. The counters confirm it:
// the single initialization is the one from loading the app, and no reset took place.
TEST_F(QueueTest, OnlyTableActionsAreReachable) {
    LogCapture log;
    for (const char* hidden : {"pluginInitialize", "dispose", "onReset", "onAppTerminate", "handleOpenURL",
                               "initWithWebViewEngine:", "className"}) {
        EXPECT_FALSE(queue().executeWire(wire("x", "probe", hidden))) << hidden;
    }
    EXPECT_EQ(probe->initializeCount, 1);
    EXPECT_EQ(probe->resetCount, 0);
}

TEST_F(QueueTest, ThreadWarningOnlyAboveTenMilliseconds) {
    // The limit is exclusive: exactly 10 ms stays silent and 10.5 ms warns.
    struct Case {
        double ms;
        const char* logged;
    } cases[] = {{10.0, nullptr},
                 {10.5, "THREAD WARNING: ['Probe'] took '10.500000' ms. Plugin should use a background thread."}};
    for (const auto& c : cases) {
        LogCapture log;
        queue().executeWire(wire("s", "Probe", "slow", {c.ms}));
        if (c.logged) EXPECT_EQ(log.lines(), std::vector<std::string>{c.logged});
        else EXPECT_TRUE(log.lines().empty()) << log.lines()[0];
    }
}

TEST_F(QueueTest, ExceptionsAreAnsweredAndTheBridgeGoesOn) {
    LogCapture log;
    queue().enqueueCommandBatch(
        Value::array({wire("t1", "probe", "throw"), wire("t2", "probe", "record")}).dump());
    queue().executePending();
    EXPECT_EQ(received(), (std::vector<std::string>{"t1", "t2"}));
    EXPECT_TRUE(log.contains("ERROR: Action 'throw' of Plugin 'probe' failed: thrown on purpose"));
    // The answer reaches the engine on a later main-loop turn, so the scripts are checked after
    // this. Status 9 carries the text of the exception.
    MainLoop::runPending();
    ASSERT_FALSE(app.engine()->scripts.empty());
    EXPECT_EQ(app.engine()->scripts.back(),
              "lanthorn.require('lanthorn/exec').nativeCallback('t1',9,\"thrown on purpose\",0, 0)");
}

TEST_F(QueueTest, MalformedCommandsInABatchAreDroppedAndTheRestRuns) {
    LogCapture log;
    // Of the six entries, m2 lacks its arguments, m3 has a number as its service, m4 holds data
    // that is not Base64, and 42 is not a command at all. Each of these four logs one line. The
    // answers go to m3 and m4; the short m2 gets none.
    queue().enqueueCommandBatch(R"([["m1","probe","record",[]],["m2","probe"],["m3",1,"record",[]],
        ["m4","probe","record",[{"LTNType":"ArrayBuffer","data":"%%%"}]],42,["m5","probe","record",[]]])");
    queue().executePending();
    EXPECT_EQ(received(), (std::vector<std::string>{"m1", "m5"}));
    EXPECT_EQ(log.lines().size(), 4u);
    MainLoop::runPending();
    // Refused commands with a readable identifier get a JSON error (8).
    std::vector<std::string> answered;
    // Picks the scripts with status 8 and cuts out the identifier: "nativeCallback('" is 16
    // characters long, and the identifiers here have two.
    for (const auto& s : app.engine()->scripts)
        if (s.find(",8,") != std::string::npos) answered.push_back(s.substr(s.find("nativeCallback('") + 16, 2));
    EXPECT_EQ(answered, (std::vector<std::string>{"m3", "m4"}));
}

TEST_F(QueueTest, EmptyAndUnreadableBatchesNeverBlockTheQueue) {
    LogCapture log;
    // Empty text is not queued at all, as the count shows. The three batches after it carry
    // nothing to run, and they have to leave the queue so that c0 and c1 get their turn.
    queue().enqueueCommandBatch("");
    EXPECT_EQ(queue().queuedBatchCount(), 0u);
    queue().enqueueCommandBatch("[]");
    queue().enqueueCommandBatch("{not json");
    queue().enqueueCommandBatch(R"({"an":"object"})");
    queue().enqueueCommandBatch(batchOf(2));
    queue().executePending();
    EXPECT_EQ(received(), (std::vector<std::string>{"c0", "c1"}));
    EXPECT_EQ(queue().queuedBatchCount(), 0u);
}

TEST_F(QueueTest, MalformedBatchLogNeverHoldsTheWholeText) {
    LogCapture log;
    // One closing bracket is missing, so parsing fails. The log line may give the error and the
    // size, which is the text plus the 7 bytes of "garbage", but not the argument inside.
    const std::string secret = R"([["c","probe","record",["password=hunter2-and-a-long-tail-of-secret-material"]])";
    queue().enqueueCommandBatch(secret + "garbage");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].find("hunter2"), std::string::npos) << log.lines()[0];
    EXPECT_NE(log.lines()[0].find("NSString JSONObject error: "), std::string::npos);
    EXPECT_NE(log.lines()[0].find(std::to_string(secret.size() + 7) + " bytes"), std::string::npos);
}

TEST_F(QueueTest, YieldsAfterEightMillisecondsAndResumesInOrder) {
    queue().enqueueCommandBatch(batchOf(5, "slow", 3, "a"));
    queue().enqueueCommandBatch(batchOf(2, "slow", 3, "b"));
    queue().executePending();
    // 3 ms, 6 ms, then 9 ms crosses the line: the pass ends after the third.
    EXPECT_EQ(received(), (std::vector<std::string>{"a0", "a1", "a2"}));
    // The flag has to be clear between passes, or the resumed pass would be taken for a nested one
    // and return at once.
    EXPECT_FALSE(queue().currentlyExecuting());
    // No second executePending is needed: the interrupted pass has posted its own continuation,
    // which finishes the first batch before starting the second.
    MainLoop::runPending();
    EXPECT_EQ(received(), (std::vector<std::string>{"a0", "a1", "a2", "a3", "a4", "b0", "b1"}));
}

TEST_F(QueueTest, LastCommandNeverYields) {
    // 50 ms is far beyond the 8 ms share, but with nothing left to run there is no reason to post
    // a continuation, so the main loop stays empty.
    queue().enqueueCommandBatch(batchOf(1, "slow", 50));
    queue().executePending();
    EXPECT_EQ(received().size(), 1u);
    EXPECT_EQ(MainLoop::pendingCount(), 0u);
}

TEST_F(QueueTest, NestedPassFromAnActionDoesNothing) {
    int nestedRan = 0;
    // The handler does not record its command, so "r" alone shows up as received. It still has to
    // run after the nested call has returned.
    probe->on("nest", [&](const CommandPtr&) {
        ++nestedRan;
        queue().executePending();  // already running: must return at once
    });
    queue().enqueueCommandBatch(Value::array({wire("n", "probe", "nest"), wire("r", "probe", "record")}).dump());
    queue().executePending();
    EXPECT_EQ(nestedRan, 1);
    EXPECT_EQ(received(), (std::vector<std::string>{"r"}));
}

// Occupies every worker of the shared pool until released.
class PoolBlocker {
public:
    // Returns once each worker is inside its task, so work submitted afterwards has to wait until
    // release().
    PoolBlocker() {
        for (std::size_t i = 0; i < WorkerPool::kDefaultMaxThreads; ++i) {
            WorkerPool::shared().submit([this] {
                std::unique_lock lock(m_);
                ++started_;
                cv_.notify_all();
                // Waiting gives up the mutex, which lets the other workers get in and count
                // themselves. The predicate guards against wake-ups meant for the constructor.
                cv_.wait(lock, [this] { return released_; });
            });
        }
        std::unique_lock lock(m_);
        cv_.wait(lock, [this] { return started_ == WorkerPool::kDefaultMaxThreads; });
    }
    void release() {
        std::lock_guard lock(m_);
        released_ = true;
        cv_.notify_all();
    }
    // The tasks use this object's mutex and condition variable, so they must have ended before the
    // members go. Calling release() a second time does no harm.
    ~PoolBlocker() {
        release();
        WorkerPool::shared().drain();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::size_t started_ = 0;
    bool released_ = false;
};

// Builds a one-command batch of exactly utf16Units units, using filler while it fits and then
// single x's. For "short" and 4095, the head takes 29 units and the tail 4, leaving 4062, or 2031
// emoji of two units each; in bytes that is 8157.
std::string paddedBatch(const std::string& callbackId, std::size_t utf16Units, const std::string& filler) {
    std::string head = R"([[")" + callbackId + R"(","probe","record",[")";
    const std::string tail = R"("]]])";
    std::string text = head;
    while (utf16Length(text) + utf16Length(filler) + utf16Length(tail) <= utf16Units) text += filler;
    while (utf16Length(text) + utf16Length(tail) < utf16Units) text += "x";
    return text + tail;
}

TEST_F(QueueTest, LongBatchesParseInTheBackgroundAndKeepTheirOrder) {
    const std::string emoji = "\xF0\x9F\x98\x80";  // 4 bytes, 2 UTF-16 units
    const std::string shortBatch = paddedBatch("short", 4095, emoji);
    const std::string longBatch = paddedBatch("long", 4096, emoji);
    ASSERT_EQ(utf16Length(shortBatch), 4095u);
    ASSERT_GT(shortBatch.size(), 4096u);  // bytes would have said "long"
    ASSERT_EQ(utf16Length(longBatch), 4096u);

    // With every worker held, a batch that runs now must have been parsed on the calling thread.
    // That separates 4095 units from 4096, where parsing moves to the pool.
    PoolBlocker blocker;
    queue().enqueueCommandBatch(shortBatch);  // parsed at once
    queue().executePending();
    EXPECT_EQ(received(), (std::vector<std::string>{"short"}));

    queue().enqueueCommandBatch(longBatch);  // waits for a worker
    queue().enqueueCommandBatch(batchOf(1, "record", 0, "after"));
    queue().executePending();
    EXPECT_EQ(received(), (std::vector<std::string>{"short"}));  // the small batch waits behind the long one
    blocker.release();
    // The parsed batch comes back through the main loop, so the loop has to turn until all three
    // commands have arrived.
    ASSERT_TRUE(MainLoop::runUntil([&] { return probe->received.size() == 3; }, 10));
    EXPECT_EQ(received(), (std::vector<std::string>{"short", "long", "after0"}));
}

TEST_F(QueueTest, HostileBatchesNeverCrashOrHang) {
    LogCapture log;
    const std::string hostile[] = {
        std::string(100000, '['),
        std::string(300, '[') + std::string(300, ']'),
        "[\"\xff\xfe\"]",
        R"([["c","probe","record",")" + std::string(1 << 20, 'A') + R"("]])",
        R"([[null,null,null,null],[{},{},{},{}],[1,2,3,4],["a","b","c",null]])",
        R"([["c","probe","record",[{"LTNType":"ArrayBuffer","data":"====" }]]])",
        R"([["c","probe","record",[{"LTNType":"ArrayBuffer","data":"Y\u0000Jj"}]]])",
        "\x00\x01\x02",
        R"([["c","probe","record",[1e999999]]])",
    };
    for (const auto& text : hostile) queue().enqueueCommandBatch(text);
    // This valid batch goes in last, so its arrival shows that the queue got past everything
    // before it.
    queue().enqueueCommandBatch(batchOf(1, "record", 0, "alive"));
    ASSERT_TRUE(MainLoop::runUntil(
        [&] {
            // The pass is started again on each check because the large batches are parsed on
            // workers and become ready at no fixed moment.
            queue().executePending();
            return !probe->received.empty() && probe->received.back()->callbackId() == "alive0";
        },
        10));
    // Even the input of over a megabyte may leave just a short line in the log.
    for (const auto& line : log.lines()) EXPECT_LT(line.size(), 400u);
}

}  // namespace
}  // namespace ltn
