/*
 * Checks the trace that the bridge writes to the log when the traceBridge option is on. A test
 * application with one probe plugin is started, a fixed set of commands is sent through the
 * command queue, and destroying the controller makes it write its summary. A fake clock supplies
 * the times, so the expected lines can be given to the tenth of a millisecond. The same commands
 * are run with the option off to show that nothing is traced then.
 */
#include <gtest/gtest.h>

#include "bridge/LTNResultScripts.hpp"
#include "platform/Log.hpp"
#include "platform/MainLoop.hpp"
#include "support/TestSupport.hpp"

namespace ltn {
namespace {
using namespace test;

// Ties the service name Probe, used by the commands below, to the ProbePlugin class.
constexpr const char* kConfig = R"(<widget id="org.lanthorn.tracetest">
    <feature name="Probe"><param name="ios-package" value="ProbePlugin"/></feature>
</widget>)";

std::vector<std::string> traceLines(const CapturingLogSink& log) {
    std::vector<std::string> out;
    // The log holds other lines as well. Searching backwards from position 0 finds the word only
    // at the very start of a line.
    for (const std::string& line : log.lines())
        if (line.rfind("trace", 0) == 0) out.push_back(line);
    return out;
}

// The expected size is that of the whole script sent to the page, not of the text alone, so it is
// computed by building the same script. The id and the keep flag have to match the real result for
// that reason.
std::string bytesOf(const char* id, const char* text, bool keep = false) {
    LTNPluginResult result = LTNPluginResult::messageAsString(LTNCommandStatus::Ok, text);
    result.setKeepCallbackAsBool(keep);
    return std::to_string(resultScript(result, id).size());
}

class BridgeTraceTest : public ::testing::Test {
protected:
    void start(bool trace) {
        app.start();
        // The option is set after the controller exists but before the page loads.
        app.controller->setDeveloperOptions({.traceBridge = trace});
        app.load();
        MainLoop::runPending();
        probe = std::dynamic_pointer_cast<ProbePlugin>(app.controller->getCommandInstance("Probe"));
        ASSERT_TRUE(probe);
        // Commands for "later" are only stored, so the test can answer them when it likes. They
        // arrive in order: pending[0] is l1 and pending[1] is k1.
        probe->on("later", [this](const CommandPtr& c) { pending.push_back(c); });
    }
    // A day of commands: answered at once, failed, answered later, kept, unanswered.
    void runCommands() {
        LTNCommandQueue& queue = app.controller->commandQueue();
        queue.executeWire(wire("e1", "Probe", "echo", {"abc"}));
        queue.executeWire(wire("f1", "Probe", "fail"));
        // The callback id "INVALID" stands for a command that wants no result; its trace line says
        // so.
        queue.executeWire(wire("INVALID", "Probe", "record"));
        queue.executeWire(wire("l1", "Probe", "later"));
        queue.executeWire(wire("k1", "Probe", "later"));
        clockScope.clock.advanceMs(25);
        LTNPluginResult kept = LTNPluginResult::messageAsString(LTNCommandStatus::Ok, "tick");
        kept.setKeepCallbackAsBool(true);
        // k1 is answered before l1, which is why its line comes first in the trace although it was
        // sent later.
        probe->commandDelegate()->sendPluginResult(kept, pending[1]->callbackId());
        probe->sendOk(pending[0], "x");
        clockScope.clock.advanceMs(10);
        // Ends k1, 35 ms after it was sent: 25 before the kept result and 10 after it.
        probe->sendOk(pending[1], "y");
        MainLoop::runPending();
    }

    // Declared before the application, so the fake clock is in place when the application is built
    // and outlasts it when the members are destroyed.
    FakeClockScope clockScope;
    TestApp app{kConfig};
    std::shared_ptr<ProbePlugin> probe;
    std::vector<CommandPtr> pending;
};

TEST_F(BridgeTraceTest, EveryCommandAndResultIsOneLineAndTheEndSumsThemUp) {
    start(true);
    // Capturing begins after the start, which leaves the lines of the start out of the comparison.
    LogCapture log;
    runCommands();
    // The summary is written when the controller goes away, so the log is read only after this.
    app.controller.reset();
    const std::string echoBytes = std::to_string(
        resultScript(LTNPluginResult(LTNCommandStatus::Ok, Value("abc")), "e1").size());
    // In the summary a command's time runs to its last result: l1 took 25 ms and k1 35, which
    // makes 60. The kept result at 25 ms adds to the results and the bytes but not to the time.
    // The summary lines are ordered by command name, not by when the commands ran.
    EXPECT_EQ(traceLines(log), (std::vector<std::string>{
        "trace Probe.echo id=e1 0.0 ms status=1 bytes=" + echoBytes,
        "trace Probe.fail id=f1 0.0 ms status=9 bytes=" +
            std::to_string(resultScript(LTNPluginResult::messageAsString(LTNCommandStatus::Error, "failed on purpose"), "f1").size()),
        "trace Probe.record id=INVALID no result asked",
        "trace Probe.later id=k1 25.0 ms status=1 bytes=" + bytesOf("k1", "tick", true) + " (kept)",
        "trace Probe.later id=l1 25.0 ms status=1 bytes=" + bytesOf("l1", "x"),
        "trace Probe.later id=k1 35.0 ms status=1 bytes=" + bytesOf("k1", "y"),
        "trace summary Probe.echo: 1 commands, 1 results, 0.0 ms, " + echoBytes + " bytes",
        "trace summary Probe.fail: 1 commands, 1 results, 0.0 ms, " +
            std::to_string(resultScript(LTNPluginResult::messageAsString(LTNCommandStatus::Error, "failed on purpose"), "f1").size()) + " bytes",
        "trace summary Probe.later: 2 commands, 3 results, 60.0 ms, " +
            std::to_string(std::stoul(bytesOf("k1", "tick", true)) + std::stoul(bytesOf("l1", "x")) + std::stoul(bytesOf("k1", "y"))) + " bytes",
        "trace summary Probe.record: 1 commands, 0 results, 0.0 ms, 0 bytes",
        "trace summary: 5 commands, 60.0 ms until their results",
    }));
}

TEST_F(BridgeTraceTest, WithoutTheOptionNothingIsTraced) {
    start(false);
    LogCapture log;
    runCommands();
    // The summary has to stay away too, so the controller is destroyed here as well before the log
    // is checked.
    app.controller.reset();
    EXPECT_TRUE(traceLines(log).empty());
}

}  // namespace
}  // namespace ltn
