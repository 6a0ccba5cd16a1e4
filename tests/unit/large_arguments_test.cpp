#include <gtest/gtest.h>

#include <map>

#include "bridge/LTNLogger.hpp"
#include "platform/Log.hpp"
#include "plugins/network/LanthornHttpPlugin.hpp"
#include "plugins/storage/NativeStorage.hpp"
#include "plugins/storage/SQLitePlugin.hpp"
#include "support/AllocationCounter.hpp"
#include "support/PluginCalls.hpp"

namespace ltn {
namespace {
using namespace test;

constexpr const char* kConfig = R"(<widget id="org.lanthorn.largearguments">
    <feature name="SQLitePlugin"><param name="ios-package" value="SQLitePlugin"/></feature>
    <feature name="NativeStorage"><param name="ios-package" value="NativeStorage"/></feature>
    <feature name="LanthornHttpPlugin"><param name="ios-package" value="LanthornHttpPlugin"/></feature>
    <feature name="Console"><param name="ios-package" value="LTNLogger"/></feature>
</widget>)";

// Actions run on the main thread, which must never spend a frame copying
// what a page sent: large arguments are read in place or by the worker.
TEST(LargeArguments, ActionsNeverCopyThemOnTheMainThread) {
    LogCapture log;
    TestApp app{kConfig};
    app.factory.add<SQLitePlugin>();
    app.factory.add<NativeStorage>();
    app.factory.add<LanthornHttpPlugin>();
    app.factory.add<LTNLogger>();
    app.load();
    MainLoop::runPending();
    PluginCalls calls{app};
    ASSERT_EQ(calls.call("SQLitePlugin", "open", Value::array({{{"name", "big.db"}}})).status, 1);

    // Over the result slice (2 MiB) and the HTTP body block (1 MiB), so the
    // paths for large values are the ones taken.
    constexpr std::size_t kLarge = 4u << 20;
    const std::string big(kLarge, 'x');
    const Value dbargs{{"dbname", "big.db"}};
    const Value statement{{"sql", "SELECT length(?) AS n"}, {"params", Value::array({big})}};
    const struct {
        const char* service;
        const char* action;
        Value args;
    } cases[] = {
        {"NativeStorage", "putString", Value::array({"k", big})},
        {"NativeStorage", "setItem", Value::array({"k", big})},
        {"NativeStorage", "getString", Value::array({big})},
        {"NativeStorage", "remove", Value::array({big})},
        {"NativeStorage", "initWithSuiteName", Value::array({big})},
        {"SQLitePlugin", "echoStringValue", Value::array({{{"value", big}}})},
        {"SQLitePlugin", "executeSql", Value::array({{{"dbargs", dbargs}, {"ex", statement}}})},
        {"SQLitePlugin", "backgroundExecuteSqlBatch",
         Value::array({{{"dbargs", dbargs}, {"executes", Value::array({statement})}}})},
        {"SQLitePlugin", "open", Value::array({{{"name", big}}})},
        {"SQLitePlugin", "close", Value::array({{{"path", big}}})},
        {"SQLitePlugin", "delete", Value::array({{{"path", big}}})},
        {"LanthornHttpPlugin", "post",
         Value::array({"http://127.0.0.1:1/", big, "utf8", Value::object(), 5, 5, false, "text", 1})},
        {"LanthornHttpPlugin", "get", Value::array({"http://127.0.0.1:1/" + big, Value::object(), 5, 5, false, "text", 2})},
        {"Console", "logLevel", Value::array({"INFO", big})},
    };
    std::map<std::string, Answer> answers;
    for (const auto& c : cases) {
        const std::string action = std::string(c.service) + "." + c.action;
        Value command = wire(action, c.service, c.action, c.args);
        std::size_t allocated = 0;
        {
            AllocationCounter counter;
            app.controller->commandQueue().executeWire(std::move(command));
            allocated = counter.bytes();
        }
        EXPECT_LT(allocated, kLarge / 4) << action;  // a copy is kLarge
        if (action != "Console.logLevel") {
            answers[action] = calls.wait(action, 60);
            EXPECT_TRUE(answers[action].arrived) << action;
        }
        SQLitePlugin::drainDatabaseWork();
        calls.settle();
        app.engine()->scripts.clear();  // answers are read back from all scripts kept
    }
    // The echo still gives back every byte, and the statement saw them all.
    EXPECT_EQ(answers["SQLitePlugin.echoStringValue"].message.get_ref<const std::string&>().size(), kLarge);
    EXPECT_EQ(answers["SQLitePlugin.executeSql"].message["rows"], Value::array({{{"n", kLarge}}}));
    // A page's log message is cut to a readable line.
    EXPECT_TRUE(log.containsSubstring("INFO: xxxx"));
    EXPECT_TRUE(log.containsSubstring(" … (" + std::to_string(kLarge - 64 * 1024) + " more bytes)"));
}

}  // namespace
}  // namespace ltn
