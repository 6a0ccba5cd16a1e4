/*
 * Checks the pure status bar rules as tables, then drives the plugin through a test app with a
 * recording presenter. Plugin tests send actions as a page would, let the calls settle, and then
 * compare the presenter's state, the recorded frames and the events delivered to the listener.
 * Recorded frames show both where the web view went and how many layouts took place.
 */
#include <gtest/gtest.h>

#include "plugins/statusbar/LTNStatusBar.hpp"
#include "plugins/statusbar/StatusBarRules.hpp"
#include "support/PluginCalls.hpp"

namespace ltn {
namespace {
using namespace test;

TEST(StatusBarRules, WebViewTopPerBarSafeAreaAndOverlay) {
    struct Case {
        double h, s;
        bool overlay;
        int os;
        double top;
    } cases[] = {
        {20, 20, true, 11, 0},  {40, 40, true, 11, 20}, {40, 20, true, 11, 20}, {44, 44, true, 11, 0},
        {20, 0, true, 11, 0},   {0, 44, true, 11, 0},   {47, 44, true, 11, 3},   {20, 20, false, 11, 20},
        {44, 44, false, 11, 44}, {0, 0, false, 11, 0},  {40, 0, true, 10, 20},   {10, 0, true, 10, 0},
    };
    // An overlaid bar of 40 over an inset of 20 gives 20 by subtraction, while 40 over 40 gives 20
    // by the special case. The last two rows use system 10, where the inset is ignored.
    for (const auto& c : cases)
        EXPECT_EQ(webViewTop(c.h, c.s, c.overlay, c.os), c.top) << c.h << " " << c.s << " " << c.overlay << " " << c.os;
}

TEST(StatusBarRules, HexColours) {
    struct Case {
        const char* text;
        bool checkLength;
        std::optional<std::string> css;
    } cases[] = {
        {"#FF0000", true, "#ff0000"},
        {"#00ff80", true, "#00ff80"},
        {"#FFF", true, std::nullopt},         // too short for the action
        {"#FFF", false, "#000fff"},           // the preference skips the check
        {"#80FF0000", true, "#ff0000"},       // only the low 24 bits
        {"FF0000", true, std::nullopt},       // no '#'
        {"#  0x00FF00", true, "#00ff00"},     // white space and 0x
        {"#zzzzzz", true, "#000000"},         // no digits
        {"#123456789ABC", true, "#ffffff"},   // more than 32 bits saturate
        {"#12ab34zz", true, "#12ab34"},       // digits as far as they go
        {"", false, std::nullopt},
    };
    // Comparing through cssColor lets an empty optional stand for refused text, distinct from
    // black. "#FFF" shows both sides: its four characters fail the length check, but without the
    // check its digits are the number 0x000FFF, not the CSS shorthand for white.
    for (const auto& c : cases) {
        auto color = hexStatusBarColor(c.text, c.checkLength);
        EXPECT_EQ(color ? std::optional<std::string>(cssColor(*color)) : std::nullopt, c.css) << c.text;
    }
}

TEST(StatusBarRules, NamedColoursAndStyles) {
    EXPECT_EQ(cssColor(*namedStatusBarColor("red")), "#ff0000");
    EXPECT_EQ(cssColor(*namedStatusBarColor("darkGray")), "#555555");
    EXPECT_EQ(cssColor(*namedStatusBarColor("clear")), "transparent");
    // Colour names must match in case, unlike the style names below, which are lowered first.
    EXPECT_FALSE(namedStatusBarColor("Red"));
    EXPECT_FALSE(namedStatusBarColor("redColor"));
    EXPECT_FALSE(namedStatusBarColor("alloc"));
    struct {
        const char* name;
        std::optional<int> style;
    } styles[] = {{"default", 0}, {"LightContent", 1}, {"blacktranslucent", 1}, {"BLACKOPAQUE", 1}, {"dark", std::nullopt}};
    for (const auto& s : styles) EXPECT_EQ(statusBarStyleNamed(s.name), s.style) << s.name;
}

// The colour "#FFF" is one the page action would refuse, so seeing it applied proves that the
// preference takes the unchecked path. The onload parameter has the plugin created while the app
// loads.
constexpr const char* kConfig = R"(<widget id="org.lanthorn.statusbartest" version="1.0.0">
    <feature name="StatusBar"><param name="ios-package" value="LTNStatusBar" onload="true"/></feature>
    <preference name="StatusBarBackgroundColor" value="#FFF"/>
    <preference name="StatusBarStyle" value="LightContent"/>
%EXTRA%
</widget>)";

// Runs the plugin in a test app with a 44 high bar and a 44 inset. The factory and the chrome are
// set before load, because the plugin is created and initialised during it. `app` is declared
// before `calls`, which is built from it.
struct StatusBarApp {
    TestApp app;
    PluginCalls calls{app};
    explicit StatusBarApp(const std::string& extra = {}) : app(configWith(extra)) {
        app.factory.registerPlugin("LTNStatusBar", [](LTNWebViewEngineProtocol* e) { return std::make_shared<LTNStatusBar>(e); });
        presenter().chrome.statusBar.height = 44;
        presenter().chrome.safeAreaTop = 44;
        app.load();
    }
    static std::string configWith(const std::string& extra) {
        std::string c = kConfig;
        // Replaces the seven characters of the placeholder with the test's extra preferences, or
        // with nothing.
        c.replace(c.find("%EXTRA%"), 7, extra);
        return c;
    }
    RecordingPresenter& presenter() { return app.hostView.recordingPresenter; }
    LTNStatusBar& plugin() { return *std::dynamic_pointer_cast<LTNStatusBar>(app.controller->getCommandInstance("StatusBar")); }
    // Collects the messages sent to one callback, in order, from the scripts the engine was given.
    // It also checks that each result succeeded and kept the callback open, so every test that
    // reads events covers this too.
    std::vector<Value> events(const std::string& id) {
        std::vector<Value> out;
        for (const auto& r : deliveredResults(app.engine()->scripts))
            if (r.callbackId == id) {
                EXPECT_TRUE(r.keep);
                EXPECT_EQ(r.status, 1);
                out.push_back(r.message);
            }
        return out;
    }
};

TEST(StatusBarPlugin, StartsFromThePreferences) {
    StatusBarApp s;
    EXPECT_EQ(s.presenter().statusBarState.stripColor, "#000fff");
    EXPECT_EQ(s.presenter().statusBarState.style, 1);
    EXPECT_TRUE(s.plugin().statusBarOverlaysWebView());
    EXPECT_TRUE(s.presenter().frames.empty()) << "no layout before the page asks";
}

TEST(StatusBarPlugin, OverlayLaysOutOncePerChangeWithTheFormula) {
    StatusBarApp s;
    // The first call changes overlay from true to false and lays out once; the second finds
    // nothing to change, so only one frame is recorded. With the bar no longer overlaid the view
    // starts at 44 and loses 44 of its 844 height.
    s.calls.send("StatusBar", "overlaysWebView", Value::array({0}));
    s.calls.send("StatusBar", "overlaysWebView", Value::array({0}));
    s.calls.settle();
    ASSERT_EQ(s.presenter().frames.size(), 1u);
    EXPECT_EQ(*s.presenter().frames.back(), (LTNRect{0, 44, 390, 800}));
    EXPECT_TRUE(s.presenter().statusBarState.stripShown);
    s.calls.send("StatusBar", "overlaysWebView", Value::array({"yes"}));  // a non-number counts as true
    s.calls.settle();
    ASSERT_EQ(s.presenter().frames.size(), 2u);
    EXPECT_EQ(*s.presenter().frames.back(), (LTNRect{0, 0, 390, 844}));
    EXPECT_FALSE(s.presenter().statusBarState.stripShown);
}

TEST(StatusBarPlugin, HideAndShowSendVisibilityAndLayOut) {
    StatusBarApp s;
    const std::string listener = s.calls.send("StatusBar", "_ready");
    s.calls.send("StatusBar", "overlaysWebView", Value::array({0}));
    s.calls.send("StatusBar", "hide");
    s.calls.send("StatusBar", "hide");  // already hidden: nothing more
    s.calls.settle();
    // The first true comes from `_ready`, which reports the current visibility, and the false from
    // the first hide.
    EXPECT_EQ(s.events(listener), (std::vector<Value>{true, false}));
    EXPECT_FALSE(s.presenter().statusBarState.visible);
    // Overlay is still off, yet the view gets the full height, because a hidden bar has no height.
    EXPECT_EQ(*s.presenter().frames.back(), (LTNRect{0, 0, 390, 844}));
    EXPECT_FALSE(s.plugin().statusBarVisible());
    s.calls.send("StatusBar", "show");
    s.calls.settle();
    EXPECT_EQ(s.events(listener), (std::vector<Value>{true, false, true}));
    EXPECT_EQ(*s.presenter().frames.back(), (LTNRect{0, 44, 390, 800}));
}

TEST(StatusBarPlugin, TapsReachTheListenerUntilTheNextPage) {
    StatusBarApp s;
    ASSERT_TRUE(s.presenter().tapHandler);
    s.presenter().tapHandler();  // no listener yet: dropped
    const std::string listener = s.calls.send("StatusBar", "_ready");
    s.calls.settle();
    s.presenter().tapHandler();
    s.calls.settle();
    EXPECT_EQ(s.events(listener), (std::vector<Value>{true, Value{{"type", "tap"}}}));
    // The scroll-to-top preference is not set here, so a tap sends its event but must not scroll
    // the page.
    EXPECT_TRUE(s.app.engine()->scripts.back().find("scrollTo") == std::string::npos);
    // Clears the listener as a page change does. The tap and the hide after it must then send no
    // script at all, although the hide still changes the bar.
    s.plugin().onReset();
    const auto before = s.app.engine()->scripts.size();
    s.presenter().tapHandler();
    s.calls.send("StatusBar", "hide");
    s.calls.settle();
    EXPECT_EQ(s.app.engine()->scripts.size(), before);
}

TEST(StatusBarPlugin, ColoursFromActions) {
    StatusBarApp s;
    struct {
        const char* action;
        Value arg;
        std::string css;
    } cases[] = {
        {"backgroundColorByHexString", "#FF0000", "#ff0000"},
        {"backgroundColorByHexString", "#FFF", "#ff0000"},      // ignored
        {"backgroundColorByName", "blue", "#0000ff"},
        {"backgroundColorByName", "noSuchColour", "#0000ff"},   // ignored
        {"backgroundColorByName", 7, "#000000"},                // a non-string counts as black
        {"backgroundColorByHexString", Value::array(), "#000000"},
    };
    // All rows share one app, so an ignored value is expected to leave the colour of the row
    // before it.
    for (const auto& c : cases) {
        s.calls.send("StatusBar", c.action, Value::array({c.arg}));
        s.calls.settle();
        EXPECT_EQ(s.presenter().statusBarState.stripColor, c.css) << c.action << " " << c.arg.dump();
    }
}

// The plugin starts overlaid whatever this preference says; `_ready` reads it. Changing to false
// goes through the setter, which lays the view out below the bar.
TEST(StatusBarPlugin, ReadyAppliesTheOverlayPreference) {
    StatusBarApp s(R"(<preference name="StatusBarOverlaysWebView" value="false"/>)");
    s.calls.send("StatusBar", "_ready");
    s.calls.settle();
    EXPECT_FALSE(s.plugin().statusBarOverlaysWebView());
    EXPECT_EQ(*s.presenter().frames.back(), (LTNRect{0, 44, 390, 800}));
}

}  // namespace
}  // namespace ltn
