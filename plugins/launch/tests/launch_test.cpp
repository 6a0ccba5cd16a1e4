/*
 * Tests the launch plugins: when and how an opened URL reaches the page, how long the launch
 * screen fades, and which press time the gesture preferences give. The first two load a test
 * application and read what its recording engine and presenter collected. Script text and press
 * times are checked through static functions, without an application.
 */
#include <gtest/gtest.h>

#include "bridge/LTNNotificationNames.hpp"
#include "plugins/launch/LTNGestureHandler.hpp"
#include "plugins/launch/LTNHandleOpenURL.hpp"
#include "plugins/launch/LTNLaunchScreen.hpp"
#include "support/PluginCalls.hpp"

namespace ltn {
namespace {
using namespace test;

// HandleOpenURL is marked onload because it has to be listening before the first page load is
// announced. LaunchScreen is not, and is reached through its page actions.
constexpr const char* kConfig = R"(<widget id="org.lanthorn.launchtest" version="1.0.0">
    <name>Launch Test</name>
    <preference name="FadeSplashScreenDuration" value="%FADE%"/>
    <feature name="LaunchScreen"><param name="ios-package" value="LTNLaunchScreen"/></feature>
    <feature name="HandleOpenURL"><param name="ios-package" value="LTNHandleOpenURL" onload="true"/></feature>
</widget>)";

std::string config(const std::string& fade) {
    std::string c = kConfig;
    // 6 is the length of the %FADE% marker.
    c.replace(c.find("%FADE%"), 6, fade);
    return c;
}

void registerLaunchPlugins(TestApp& app) {
    app.factory.registerPlugin("LTNLaunchScreen",
                               [](LTNWebViewEngineProtocol* e) { return std::make_shared<LTNLaunchScreen>(e); });
    app.factory.registerPlugin("LTNHandleOpenURL",
                               [](LTNWebViewEngineProtocol* e) { return std::make_shared<LTNHandleOpenURL>(e); });
}

// Keeps only the scripts that mention handleOpenURL, so other start-up scripts do not upset the
// comparison.
std::vector<std::string> openURLScripts(const RecordingEngine& engine) {
    std::vector<std::string> out;
    for (const auto& s : engine.scripts)
        if (s.find("handleOpenURL") != std::string::npos) out.push_back(s);
    return out;
}

// Page loads are simulated by posting the notification. The case with two URLs before the load
// relies on app.load() not announcing one itself, or the first URL would be delivered too.
TEST(HandleOpenURL, DeliversTheLatestURLOnceAfterTheFirstPageLoad) {
    struct Case {
        const char* what;
        std::vector<std::string> steps;  // "url:<text>" or "load"
        std::vector<std::string> delivered;
    } cases[] = {
        {"a URL at cold start waits for the load", {"url:app://a", "load"}, {"app://a"}},
        {"two before the load: only the second", {"url:app://a", "url:app://b", "load"}, {"app://b"}},
        {"after the load: at once", {"load", "url:app://c"}, {"app://c"}},
        {"page loads again: nothing repeated, later URLs still at once",
         {"url:app://a", "load", "load", "url:app://d"}, {"app://a", "app://d"}},
        {"no URL: nothing", {"load", "load"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestApp app(config("0"));
        registerLaunchPlugins(app);
        app.load();
        std::vector<std::string> expected;
        // Expected scripts come from scriptFor itself, so this test settles number and order; the
        // exact text is settled by the next one.
        for (const auto& url : c.delivered) expected.push_back(LTNHandleOpenURL::scriptFor(url));
        for (const auto& step : c.steps) {
            if (step == "load") NotificationCenter::shared().post(LTNPageDidLoadNotification, app.engine()->engineWebView());
            else NotificationCenter::shared().post(LTNPluginHandleOpenURLNotification, nullptr, step.substr(4));
        }
        EXPECT_EQ(openURLScripts(*app.engine()), expected);
    }
}

TEST(HandleOpenURL, HostileTextStaysOneStringLiteral) {
    struct Case {
        std::string url;
        std::string literal;
    } cases[] = {
        {"myapp://x", R"("myapp://x")"},
        {"a\"b", R"("a\"b")"},
        {"back\\slash", R"("back\\slash")"},
        {"line\nbreak", R"("line\nbreak")"},
        {"sep\xE2\x80\xA8" "ara\xE2\x80\xA9tor", R"("sep\u2028ara\u2029tor")"},
        {"\");alert(1);(\"", R"("\");alert(1);(\"")"},
        {"</script>'", R"("</script>'")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LTNHandleOpenURL::scriptFor(c.url),
                  "document.addEventListener('deviceready',function(){if (typeof handleOpenURL === 'function') { "
                  "handleOpenURL(" + c.literal + ");}});")
            << c.url;
    }
}

TEST(LaunchScreen, ShowAndHideFadeOverAtLeast250Milliseconds) {
    struct Case {
        const char* fade;
        double expectedMs;
    } cases[] = {{"0", 250}, {"100", 250}, {"600", 600}};
    // Settings of 0 and 100 are both raised to 250, while 600 is above the minimum and is used as
    // it stands.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fade);
        TestApp app(config(c.fade));
        registerLaunchPlugins(app);
        app.load();
        PluginCalls calls(app);
        calls.send("LaunchScreen", "show");
        calls.send("LaunchScreen", "hide");
        calls.settle();
        // Each pair holds the fade's target, 1 for show and 0 for hide, and its time in
        // milliseconds.
        const std::vector<std::pair<double, double>> expected{{1.0, c.expectedMs}, {0.0, c.expectedMs}};
        EXPECT_EQ(app.hostView.recordingPresenter.launchFades, expected);
        EXPECT_TRUE(deliveredResults(app.engine()->scripts).empty()) << "show and hide answer nothing";
    }
}

TEST(GestureHandler, PressTimeFollowsThePreferences) {
    EXPECT_EQ(LTNGestureHandler::longPressSeconds(false, false), 0);
    EXPECT_EQ(LTNGestureHandler::longPressSeconds(false, true), 0);
    // Exact comparison of doubles works here because the function returns these same constants
    // without arithmetic.
    EXPECT_EQ(LTNGestureHandler::longPressSeconds(true, false), 0.45);
    EXPECT_EQ(LTNGestureHandler::longPressSeconds(true, true), 0.15);
}

}  // namespace
}  // namespace ltn
