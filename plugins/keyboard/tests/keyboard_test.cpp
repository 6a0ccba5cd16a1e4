/*
 * Tests the keyboard plugin's mode and script rules directly, then the whole plugin inside a test
 * application. KeyboardApp loads the plugin with FakeTimers in place of real timers, so a test
 * posts a keyboard notification, moves the clock by hand and reads back the web view frame and the
 * Keyboard.* scripts. Reading the scripts also empties the record, so each check covers what was
 * sent since the previous one. Heights build on a web view of 390 by 844 and a status bar of 20.
 */
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "bridge/LTNPresenter.hpp"
#include "plugins/keyboard/KeyboardRules.hpp"
#include "plugins/keyboard/LTNFennelKeyboard.hpp"
#include "support/PluginCalls.hpp"

namespace ltn {
namespace {
using namespace test;

// The two parsers agree on the exact lower-case names and differ on the rest. With resizing on, an
// empty, miscased or unknown name gives Native at start but None from the page action. With
// resizing off the start mode is None even for "body", while the action still accepts that name.
TEST(KeyboardRules, ModeParsingDiffersBetweenStartAndAction) {
    using M = KeyboardResizeMode;
    struct {
        bool resize;
        const char* name;
        M atStart, byAction;
    } cases[] = {
        {true, "fennel", M::Fennel, M::Fennel}, {true, "body", M::Body, M::Body},
        {true, "native", M::Native, M::Native}, {true, "", M::Native, M::None},
        {true, "Body", M::Native, M::None},     {true, "none", M::Native, M::None},
        {false, "body", M::None, M::Body},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(initialResizeMode(c.resize, c.name), c.atStart) << c.name;
        EXPECT_EQ(actionResizeMode(c.name), c.byAction) << c.name;
    }
}

TEST(KeyboardRules, ResizeScripts) {
    using M = KeyboardResizeMode;
    EXPECT_EQ(keyboardResizeScript(M::Body, 300, 20, 844), "Keyboard.fireOnResize(300, 844, document.body);");
    EXPECT_EQ(keyboardResizeScript(M::Fennel, 300, 20, 844),
              "Keyboard.fireOnResize(300, 844, document.querySelector('fnl-app'));");
    // A status bar of 40.7 instead of 20 raises the reported height from 300 to 320, a whole 20
    // and not 20.7.
    EXPECT_EQ(keyboardResizeScript(M::Body, 300, 40.7, 844), "Keyboard.fireOnResize(320, 844, document.body);");
    // Native and None have no page script, so the result is an empty string.
    EXPECT_EQ(keyboardResizeScript(M::Native, 300, 20, 844), "");
    EXPECT_EQ(keyboardResizeScript(M::None, 300, 20, 844), "");
}

// Timers on a fake clock: advance() runs what falls due, in time order.
struct FakeTimers {
    double now = 0;
    std::uint32_t next = 1;
    // Keyed by id, with the due time in fake milliseconds first and the task second.
    std::map<std::uint32_t, std::pair<double, std::function<void()>>> pending;
    std::uint32_t schedule(unsigned ms, std::function<void()> task) {
        // The due time is absolute: 450 ms asked for when the clock stands at 100 falls due at
        // 550.
        pending[next] = {now + ms, std::move(task)};
        return next++;
    }
    void cancel(std::uint32_t id) { pending.erase(id); }
    // Rescans the map after every task, so a task scheduled by another one still runs in this call
    // if it falls due by the end time. advance(0) runs what is due at the present moment.
    void advance(double ms) {
        const double until = now + ms;
        for (;;) {
            auto due = pending.end();
            // The strict comparison between due times leaves ties to the entry met first, which is
            // the lower id and so the one scheduled earlier.
            for (auto it = pending.begin(); it != pending.end(); ++it)
                if (it->second.first <= until && (due == pending.end() || it->second.first < due->second.first)) due = it;
            if (due == pending.end()) break;
            // The clock stands at the task's own due time while it runs, so a delay it asks for
            // counts from there and not from the end of the step.
            now = due->second.first;
            // The task is moved out and its entry erased before the call, because the task may
            // itself schedule or cancel timers and change the map.
            auto task = std::move(due->second.second);
            pending.erase(due);
            task();
        }
        now = until;
    }
};

// %EXTRA% is where a test puts its own preferences; configWith replaces it, with nothing by
// default.
constexpr const char* kConfig = R"(<widget id="org.lanthorn.keyboardtest" version="1.0.0">
    <feature name="Keyboard"><param name="ios-package" value="LTNFennelKeyboard" onload="true"/></feature>
%EXTRA%
</widget>)";

// The plugin factory and the timer callbacks capture this object's address, so it must stay where
// it was built. app is declared before calls because calls is constructed from it.
struct KeyboardApp {
    TestApp app;
    PluginCalls calls{app};
    FakeTimers timers;
    explicit KeyboardApp(const std::string& extra = {}) : app(configWith(extra)) {
        // Registered before load(), because the configuration marks the plugin onload and the
        // factory must be known by then.
        app.factory.registerPlugin("LTNFennelKeyboard", [this](LTNWebViewEngineProtocol* e) {
            auto k = std::make_shared<LTNFennelKeyboard>(e);
            k->setTimers([this](unsigned ms, std::function<void()> t) { return timers.schedule(ms, std::move(t)); },
                         [this](std::uint32_t id) { timers.cancel(id); });
            return k;
        });
        presenter().chrome.statusBar.height = 20;
        app.load();
        // Start-up work is run and its scripts are dropped, so a test begins with an empty record.
        MainLoop::runPending();
        app.engine()->scripts.clear();
    }
    static std::string configWith(const std::string& extra) {
        std::string c = kConfig;
        // 7 is the length of the %EXTRA% marker.
        c.replace(c.find("%EXTRA%"), 7, extra);
        return c;
    }
    RecordingPresenter& presenter() { return app.hostView.recordingPresenter; }
    LTNFennelKeyboard& plugin() {
        // The cast result is dereferenced unchecked, so the "Keyboard" feature must be served by
        // this class.
        return *std::dynamic_pointer_cast<LTNFennelKeyboard>(app.controller->getCommandInstance("Keyboard"));
    }
    // The Keyboard.* scripts sent since the last call.
    std::vector<std::string> scripts() {
        // Runs queued main loop work first, so that scripts still waiting there are counted.
        MainLoop::runPending();
        std::vector<std::string> out;
        // The command delegate wraps what it evaluates.
        static const std::regex kCall(R"(Keyboard\.\w+\([^;]*\);)");
        for (const auto& s : app.engine()->scripts)
            for (std::sregex_iterator it(s.begin(), s.end(), kCall), end; it != end; ++it) out.push_back(it->str());
        app.engine()->scripts.clear();
        return out;
    }
    std::optional<LTNRect> frame() { return presenter().webViewFrame(); }
    // The duration of 0.25 s is what the tests' timings rest on: with the further 0.2 s, the
    // resize comes at 450 ms.
    void willShow(int h) { NotificationCenter::shared().post(LTNKeyboardWillShowNotification, nullptr, Value{{"height", h}, {"duration", 0.25}}); }
    void didShow(int h) { NotificationCenter::shared().post(LTNKeyboardDidShowNotification, nullptr, Value{{"height", h}, {"duration", 0.25}}); }
    void willHide() { NotificationCenter::shared().post(LTNKeyboardWillHideNotification, nullptr, Value::object()); }
    void didHide() { NotificationCenter::shared().post(LTNKeyboardDidHideNotification, nullptr, Value::object()); }
};

TEST(FennelKeyboard, NativeModeShrinksTheFrameAfterTheAnimationAndRestoresIt) {
    KeyboardApp k;
    EXPECT_EQ(k.plugin().resizeMode(), KeyboardResizeMode::Native);
    k.willShow(300);
    EXPECT_EQ(k.scripts(), (std::vector<std::string>{"Keyboard.fireOnShowing(300);"}));
    // One millisecond short of 250 + 200, so the frame must still be unset; the single millisecond
    // added below brings the change.
    k.timers.advance(449);
    EXPECT_FALSE(k.frame()) << "not before animation + 0.2 s";
    k.didShow(300);
    EXPECT_EQ(k.scripts(), (std::vector<std::string>{"Keyboard.fireOnShow(300);"}));
    k.timers.advance(1);
    // 844 less the keyboard's 300 leaves 544.
    EXPECT_EQ(k.frame(), (LTNRect{0, 0, 390, 544}));
    k.willShow(300);  // the same height again: no second frame update
    EXPECT_TRUE(k.timers.pending.empty());
    // Discards the showing script of the repeated notification, so the next check sees only the
    // hiding one.
    k.scripts();
    k.willHide();
    // The hiding script goes through a timer with no delay, so it needs this step even though no
    // time passes. The frame follows 10 ms later.
    k.timers.advance(0);
    EXPECT_EQ(k.scripts(), (std::vector<std::string>{"Keyboard.fireOnHiding();"}));
    EXPECT_EQ(k.frame(), (LTNRect{0, 0, 390, 544})) << "0.01 s later";
    k.timers.advance(10);
    EXPECT_EQ(k.frame(), (LTNRect{0, 0, 390, 844}));
    k.didHide();
    EXPECT_EQ(k.scripts(), (std::vector<std::string>{"Keyboard.fireOnHide();"}));
}

TEST(FennelKeyboard, AWillShowRightAfterAWillHideCancelsTheHidingScript) {
    KeyboardApp k;
    k.willShow(260);
    // Well past 450 ms, so the first showing has finished before the hide and show pair begins.
    k.timers.advance(500);
    k.scripts();
    k.willHide();
    k.willShow(260);
    k.timers.advance(1000);
    // The clock did not move between the two notifications, so the hiding script was still pending
    // and could be cancelled. Only the showing script remains.
    EXPECT_EQ(k.scripts(), (std::vector<std::string>{"Keyboard.fireOnShowing(260);"}));
}

TEST(FennelKeyboard, BodyAndFennelModesSendResizeScripts) {
    struct {
        const char* mode;
        const char* target;
    } cases[] = {{"body", "document.body"}, {"fennel", "document.querySelector('fnl-app')"}};
    // Both modes report the resize at the same 450 ms as Native, but leave the frame unset and
    // tell the page instead.
    for (const auto& c : cases) {
        KeyboardApp k(std::string("<preference name=\"KeyboardResizeMode\" value=\"") + c.mode + "\"/>");
        k.willShow(300);
        k.timers.advance(450);
        EXPECT_EQ(k.scripts(), (std::vector<std::string>{"Keyboard.fireOnShowing(300);",
                                                          std::string("Keyboard.fireOnResize(300, 844, ") + c.target + ");"}));
        EXPECT_FALSE(k.frame());
    }
}

TEST(FennelKeyboard, NoResizeModeReservesNothing) {
    KeyboardApp k(R"(<preference name="KeyboardResize" value="false"/>)");
    EXPECT_EQ(k.plugin().resizeMode(), KeyboardResizeMode::None);
    k.willShow(300);
    k.timers.advance(1000);
    EXPECT_FALSE(k.frame());
    // The padding stays 0 too, so neither the frame nor the page gives up room for the keyboard.
    EXPECT_EQ(k.plugin().paddingBottom(), 0);
}

// "unknown" behaves as "none", because a mode set by the page falls back to None. Changing to
// "body" gives back the full frame and reports the keyboard's 300 at once, with no timer step.
TEST(FennelKeyboard, ChangingTheModeWithTheKeyboardUpRestoresTheFullFrame) {
    struct {
        const char* newMode;
        LTNRect frame;
        std::vector<std::string> scripts;
        int padding;
    } cases[] = {
        {"none", {0, 0, 390, 844}, {}, 0},
        {"body", {0, 0, 390, 844}, {"Keyboard.fireOnResize(300, 844, document.body);"}, 300},
        {"unknown", {0, 0, 390, 844}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.newMode);
        KeyboardApp k;
        k.willShow(300);
        k.timers.advance(450);
        // An assertion, since the rest proves nothing unless the frame was shrunk first.
        ASSERT_EQ(k.frame(), (LTNRect{0, 0, 390, 544}));
        k.scripts();
        k.calls.send("Keyboard", "setResizeMode", Value::array({c.newMode}));
        k.calls.settle();
        EXPECT_EQ(k.frame(), c.frame);
        EXPECT_EQ(k.scripts(), c.scripts);
        EXPECT_EQ(k.plugin().paddingBottom(), c.padding);
        k.willHide();
        k.timers.advance(100);
        EXPECT_EQ(k.frame(), c.frame) << "hiding leaves the full frame";
    }
}

TEST(FennelKeyboard, Actions) {
    KeyboardApp k;
    EXPECT_TRUE(k.plugin().formAccessoryBarHidden());
    EXPECT_TRUE(k.plugin().scrollDisabled()) << "ScrollEnabled is false by default";
    // The rows run in order on one plugin, and each starts from the state the last one left. Empty
    // arguments only ask: true at first, then false after the 0. The string "yes" counts as false,
    // the number 1 as true.
    struct {
        Value args;
        bool hidden;
    } bars[] = {{Value::array(), true}, {Value::array({0}), false}, {Value::array(), false}, {Value::array({"yes"}), false},
                {Value::array({1}), true}};
    for (const auto& c : bars) {
        auto id = k.calls.send("Keyboard", "hideFormAccessoryBar", c.args);
        auto answer = k.calls.wait(id, 5);
        EXPECT_EQ(answer.status, 1);
        EXPECT_EQ(answer.message, Value(c.hidden)) << c.args.dump();
    }
    // Style names are lower-cased, and a value that is not a string gives "light".
    k.calls.send("Keyboard", "keyboardStyle", Value::array({"DARK"}));
    k.calls.settle();
    EXPECT_EQ(k.plugin().style(), "dark");
    k.calls.send("Keyboard", "keyboardStyle", Value::array({7}));
    k.calls.settle();
    EXPECT_EQ(k.plugin().style(), "light");
    // A null argument leaves scrolling disabled; an explicit false enables it.
    k.calls.send("Keyboard", "disableScroll", Value::array({nullptr}));
    k.calls.settle();
    EXPECT_TRUE(k.plugin().scrollDisabled());
    k.calls.send("Keyboard", "disableScroll", Value::array({false}));
    k.calls.settle();
    EXPECT_FALSE(k.plugin().scrollDisabled());
    EXPECT_FALSE(k.plugin().keyboardIsVisible());
}

}  // namespace
}  // namespace ltn
