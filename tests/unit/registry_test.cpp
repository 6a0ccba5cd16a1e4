/*
 * Tests how plugins are found, created and notified through LTNViewController, plus LTNTimer and
 * the LTNLogger plugin. The fixture registers plugin factories in SetUp, and each fixture test
 * then calls app.load(), which builds the controller on the widget config and runs viewDidLoad.
 * From there the tests look plugins up by service name, push wire commands through the command
 * queue or post notifications, and check the results on ProbePlugin counters and captured log
 * lines. Factories must be registered before load, because start-up plugins are created during it.
 */
#include <gtest/gtest.h>

#include "bridge/LTNLogger.hpp"
#include "bridge/LTNNotificationNames.hpp"
#include "bridge/LTNTimer.hpp"
#include "platform/Log.hpp"
#include "platform/MainLoop.hpp"
#include "support/TestSupport.hpp"

namespace ltn {
namespace {
using namespace test;

// Device and AlsoDevice name the same class to test instance sharing, MissingClass has no factory
// entry, and only Early is marked onload.
constexpr const char* kConfig = R"(<widget id="org.lanthorn.registrytest">
    <feature name="Device"><param name="ios-package" value="ProbePlugin"/></feature>
    <feature name="AlsoDevice"><param name="ios-package" value="ProbePlugin"/></feature>
    <feature name="Ghost"><param name="ios-package" value="MissingClass"/></feature>
    <feature name="Pre"><param name="ios-package" value="Prefixed"/></feature>
    <feature name="Early"><param name="ios-package" value="EarlyPlugin" onload="true"/></feature>
    <feature name="Logger"><param name="ios-package" value="LTNLogger"/></feature>
</widget>)";

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The factory key carries a prefix that the config value "Prefixed" lacks, so the lookup
        // has to bridge the two.
        app.factory.registerPlugin("lanthorn.Prefixed", [](LTNWebViewEngineProtocol* e) {
            return std::make_shared<ProbePlugin>(e, "Prefixed");
        });
        app.factory.registerPlugin("EarlyPlugin", [this](LTNWebViewEngineProtocol* e) {
            // Creation runs inside load(), so the lambda can count what the engine has loaded so
            // far; 99 means no engine was reachable at that moment.
            auto p = std::make_shared<ProbePlugin>(e, "EarlyPlugin");
            // Start-up plugins exist before the start page is requested.
            loadsWhenEarlyWasCreated = app.engine() ? app.engine()->loadedURLs.size() + app.engine()->loadedHTML.size() : 99;
            return p;
        });
        app.factory.add<LTNLogger>();
    }
    LTNViewController& controller() { return *app.controller; }

    // Declared before app so the fake clock is installed before the application is built and
    // outlives it.
    FakeClockScope clockScope;
    TestApp app{kConfig, {{"www/index.html", "<p>"}}};
    // Stays at 1000 if the factory never ran, which keeps that case apart from both 0 and 99.
    std::size_t loadsWhenEarlyWasCreated = 1000;
};

// Service names match without regard to case, and two services mapped to one class yield one
// object that is initialized once.
TEST_F(RegistryTest, ServiceNamesShareInstancesPerClass) {
    app.load();
    auto a = controller().getCommandInstance("DEVICE");
    auto b = controller().getCommandInstance("device");
    auto c = controller().getCommandInstance("alsodevice");
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    EXPECT_EQ(std::dynamic_pointer_cast<ProbePlugin>(a)->initializeCount, 1);
    EXPECT_EQ(controller().pluginsMap().count("device"), 1u);
    EXPECT_EQ(a->viewController(), &controller());
    EXPECT_EQ(a->commandDelegate(), &controller().commandDelegate());
}

// The failed lookup is not remembered: each command logs again, spelling the service as that
// command did, so each spelling is counted exactly once.
TEST_F(RegistryTest, UnknownClassIsLoggedOnEveryCommand) {
    app.load();
    LogCapture log;
    controller().commandQueue().executeWire(wire("a", "Ghost", "x"));
    controller().commandQueue().executeWire(wire("b", "ghost", "x"));
    EXPECT_EQ(log.count("LTNPlugin class MissingClass (pluginName: Ghost) does not exist."), 1u);
    EXPECT_EQ(log.count("LTNPlugin class MissingClass (pluginName: ghost) does not exist."), 1u);
    EXPECT_EQ(log.count("ERROR: Plugin 'ghost' not found, or is not a LTNPlugin. Check your plugin mapping in config.xml."), 1u);
}

TEST_F(RegistryTest, ExecutablePrefixedClassIsRegisteredUnprefixed) {
    app.load();
    auto p = controller().getCommandInstance("pre");
    ASSERT_TRUE(p);
    EXPECT_TRUE(controller().hasPluginObject("Prefixed"));
    EXPECT_EQ(controller().getCommandInstance("PRE"), p);
}

// The mapping must exist by the time pluginInitialize runs, so a plugin can already look itself up
// there. The mixed-case name is found in lower case.
TEST_F(RegistryTest, RegisterWithPluginNameMapsBeforeInitialize) {
    app.load();
    struct Checking : ProbePlugin {
        using ProbePlugin::ProbePlugin;
        void pluginInitialize() override {
            mappedAtInitialize = viewController()->getCommandInstance("custom").get() == this;
        }
        bool mappedAtInitialize = false;
    };
    auto plugin = std::make_shared<Checking>(controller().webViewEngine(), "CheckingPlugin");
    controller().registerPluginWithPluginName(plugin, "CuStom");
    EXPECT_TRUE(plugin->mappedAtInitialize);
    EXPECT_EQ(controller().getCommandInstance("custom"), plugin);
}

TEST_F(RegistryTest, StartupPluginsComeFirstAndInitializeOnce) {
    // The capture opens before load because the timer lines are written during start-up.
    LogCapture log;
    app.load();
    EXPECT_EQ(loadsWhenEarlyWasCreated, 0u);
    auto early = std::dynamic_pointer_cast<ProbePlugin>(controller().getCommandInstance("early"));
    ASSERT_TRUE(early);
    EXPECT_EQ(early->initializeCount, 1);
    // Durations are exactly zero because nothing advances the fake clock while loading.
    EXPECT_TRUE(log.contains("[LTNTimer][early] 0.000000ms"));
    EXPECT_TRUE(log.contains("[LTNTimer][TotalPluginStartup] 0.000000ms"));
}

TEST_F(RegistryTest, ResetReachesOnlyPluginsOfThatWebView) {
    app.load();
    auto probe = std::dynamic_pointer_cast<ProbePlugin>(controller().getCommandInstance("device"));
    // Only the address matters: it differs from the real web view's, so the reset must not reach
    // the probe.
    const int otherView = 0;
    NotificationCenter::shared().post(LTNPluginResetNotification, &otherView);
    EXPECT_EQ(probe->resetCount, 0);
    NotificationCenter::shared().post(LTNPluginResetNotification, controller().webView());
    EXPECT_EQ(probe->resetCount, 1);
}

TEST_F(RegistryTest, MemoryWarningWaitsForPendingOperations) {
    app.load();
    auto probe = std::dynamic_pointer_cast<ProbePlugin>(controller().getCommandInstance("device"));
    auto early = std::dynamic_pointer_cast<ProbePlugin>(controller().getCommandInstance("early"));
    {
        LogCapture log;
        probe->hasPendingOperation = true;
        NotificationCenter::shared().post(LTNAppDidReceiveMemoryWarningNotification);
        EXPECT_EQ(log.lines(), std::vector<std::string>{
                                   "Plugin 'ProbePlugin' has a pending operation, memory purge is delayed for "
                                   "didReceiveMemoryWarning."});
        // One busy plugin is enough to hold back the controller's default handling.
        EXPECT_EQ(controller().defaultMemoryWarningCount(), 0u);
    }
    probe->hasPendingOperation = false;
    NotificationCenter::shared().post(LTNAppDidReceiveMemoryWarningNotification);
    EXPECT_EQ(controller().defaultMemoryWarningCount(), 1u);
    // Both plugins count two warnings, so the delayed purge did not keep the first warning from
    // reaching them.
    EXPECT_EQ(probe->memoryWarningCount, 2);
    EXPECT_EQ(early->memoryWarningCount, 2);
}

// Timer names ignore case. The duplicate "BOOT" is refused and the first spelling is kept, so
// removing "boot" reports "Boot" with the 12.5 ms advanced in between.
TEST(Timer, LogsDuplicatesMissingAndDurations) {
    FakeClockScope clock;
    LTNTimer timer;
    LogCapture log;
    timer.add("Boot");
    timer.add("BOOT");
    clock.clock.advanceMs(12.5);
    timer.remove("boot");
    timer.remove("never");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Timer called 'BOOT' already exists.", "[LTNTimer][Boot] 12.500000ms",
                                                     "Timer called 'never' does not exist."}));
}

TEST_F(RegistryTest, LoggerWritesPageMessages) {
    app.load();
    LogCapture log;
    // LOG messages are written bare, while WARN puts its level in front. The null callback id
    // means no answer is expected.
    controller().commandQueue().executeWire(wire(nullptr, "Logger", "logLevel", {"LOG", "plain"}));
    controller().commandQueue().executeWire(wire(nullptr, "Logger", "logLevel", {"WARN", "careful"}));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"plain", "WARN: careful"}));
}

}  // namespace
}  // namespace ltn
