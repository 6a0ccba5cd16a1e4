/*
 * Checks the way of a page's console message into the log: parseConsoleMessage turns JSON text
 * into a message or nothing, and consoleLine formats that message as one line, with a hint where
 * an error looks like a refused cross-origin request.
 */
#include <gtest/gtest.h>

#include "webview/ConsoleForwarder.hpp"

namespace ltn {
namespace {

// Expected only when three things meet: the level is error, the page is the application's own, and
// the text looks like a failed load. The last two cases each miss one of them.
constexpr const char* kHint =
    " (hint: the page's own requests to another origin need that server's CORS consent; use the HTTP service, "
    "lanthorn.http, or allow the app's origin on the server)";

TEST(ConsoleForwarder, MessagesBecomeOneLineWithTheirSource) {
    const struct {
        const char* json;
        bool appPage;
        std::string line;
    } cases[] = {
        {R"({"level":"error","text":"boom","url":"app://localhost/app.js","line":12})", true,
         "console.error app://localhost/app.js:12: boom"},
        {R"({"level":"warn","text":"careful","url":"app://localhost/a.js","line":0})", true,
         "console.warn app://localhost/a.js: careful"},
        {R"({"level":"info","text":"no source"})", true, "console.info: no source"},
        {R"({"level":"debug","text":"d","url":"","line":3})", true, "console.debug: d"},
        // Levels the wrapper never sends are logs; numbers and junk do not break the line.
        {R"({"level":"trace","text":"t","url":"x.js","line":-4})", true, "console.log x.js: t"},
        {R"({"level":7,"text":["not text"],"line":"9"})", true, "console.log: "},
        // What a refused cross-origin request leaves, on the application's page only.
        {R"({"level":"error","text":"Unhandled promise rejection: TypeError: Load failed","url":"app://localhost/a.js","line":5})",
         true, std::string("console.error app://localhost/a.js:5: Unhandled promise rejection: TypeError: Load failed") + kHint},
        {R"({"level":"error","text":"XMLHttpRequest cannot load http://x/ due to access control checks."})", true,
         std::string("console.error: XMLHttpRequest cannot load http://x/ due to access control checks.") + kHint},
        {R"({"level":"error","text":"TypeError: Failed to fetch"})", false, "console.error: TypeError: Failed to fetch"},
        {R"({"level":"log","text":"Load failed"})", true, "console.log: Load failed"},
    };
    for (const auto& c : cases) {
        auto message = parseConsoleMessage(c.json);
        ASSERT_TRUE(message) << c.json;
        EXPECT_EQ(consoleLine(*message, c.appPage), c.line) << c.json;
    }
}

TEST(ConsoleForwarder, TextThatIsNoMessageIsIgnoredAndHugeTextIsCut) {
    // Text that is not a JSON object gives no message, whereas an object with fields of the wrong
    // type still does.
    for (const char* json : {"", "[]", "\"text\"", "{", "null"}) EXPECT_FALSE(parseConsoleMessage(json)) << json;
    const std::string huge(200 * 1024, 'x');
    auto message = parseConsoleMessage(R"({"level":"log","text":")" + huge + "\"}");
    ASSERT_TRUE(message);
    // The bound is loose on purpose of the check: 200 KiB must shrink below 70 KiB, but the exact
    // length is left open.
    EXPECT_LT(message->text.size(), 70u * 1024);
}

}  // namespace
}  // namespace ltn
