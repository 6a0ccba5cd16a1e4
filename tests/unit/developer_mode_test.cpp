/*
 * Sends commands that cannot be run to a test host, then compares the scripts the page receives
 * with a table of expected answers. The three fixture tests share that table and one helper, and
 * differ only in how developer mode is set: by preference, left off, or through the controller. A
 * row's index doubles as its callback id, which ties each answer to its row. The last test checks
 * on its own how a service name leads to a registered class.
 */
#include <gtest/gtest.h>

#include "bridge/LTNDeveloperHints.hpp"
#include "platform/Log.hpp"
#include "platform/MainLoop.hpp"
#include "support/TestSupport.hpp"

namespace ltn {
namespace {
using namespace test;

// Only Probe and Thing are mapped, so commands to Nothing and Spare meet an unmapped service. The
// extra text lands inside the widget element, ahead of the features.
std::string configWith(const std::string& extra) {
    return R"(<widget id="org.lanthorn.devtest">)" + extra + R"(
    <feature name="Probe"><param name="ios-package" value="ProbePlugin"/></feature>
    <feature name="Thing"><param name="ios-package" value="WrongClass"/></feature>
</widget>)";
}

// The message is compared as a prefix, so a row may stop early, as the "nope" row does just before
// its list of actions.
struct Refused {
    const char* service;
    const char* action;
    const char* message;
};

// Commands the host cannot run, and what developer mode answers each with.
const Refused kRefused[] = {
    {"Nothing", "go",
     R"(lanthorn: service "Nothing" is not mapped in config.xml. Add: <feature name="Nothing"><param name="ios-package" value="CLASS" /></feature>)"},
    {"Spare", "go",
     R"(lanthorn: service "Spare" is not mapped in config.xml. Add: <feature name="Spare"><param name="ios-package" value="SparePlugin" /></feature>)"},
    {"Thing", "go",
     R"(lanthorn: service "Thing" is mapped to class "WrongClass", which this host does not have. Use: <feature name="Thing"><param name="ios-package" value="LTNThing" /></feature>)"},
    {"Probe", "nope", R"(lanthorn: service "Probe" has no action "nope" (its actions: )"},
    {"Probe", "", R"(lanthorn: a command to service "Probe" names no action)"},
    {"", "go", R"(lanthorn: a command names no service (action "go"))"},
};

class DeveloperModeTest : public ::testing::Test {
protected:
    // Runs every refused command with its own callback id; what the page got.
    std::vector<DeliveredResult> runRefused(TestApp& app) {
        // These names let the hints suggest a class: Spare matches with "Plugin" appended, Thing
        // with "LTN" in front. Nothing matches no registered class, so its hint keeps the
        // placeholder CLASS.
        app.factory.registerPlugin("SparePlugin", [](LTNWebViewEngineProtocol* e) { return std::make_shared<ProbePlugin>(e); });
        app.factory.registerPlugin("LTNThing", [](LTNWebViewEngineProtocol* e) { return std::make_shared<ProbePlugin>(e); });
        app.load();
        MainLoop::runPending();
        // Drops whatever loading the page produced, so that only answers to the commands below are
        // counted.
        app.engine()->scripts.clear();
        for (std::size_t i = 0; i < std::size(kRefused); ++i) {
            app.controller->commandQueue().executeWire(
                wire("c" + std::to_string(i), kRefused[i].service, kRefused[i].action));
        }
        // Without a callback there is nobody to answer.
        app.controller->commandQueue().executeWire(wire("INVALID", "Nothing", "go"));
        MainLoop::runPending();
        return deliveredResults(app.engine()->scripts);
    }
};

TEST_F(DeveloperModeTest, RefusedCommandsAreAnsweredWithWhyAndTheConfigLine) {
    TestApp app(configWith(R"(<preference name="LanthornDeveloperMode" value="true" />)"));
    LogCapture log;
    const auto results = runRefused(app);
    // Stops here on a wrong count, because the loop indexes the table by result. The command sent
    // with INVALID must add nothing: six rows, six results.
    ASSERT_EQ(results.size(), std::size(kRefused));
    for (std::size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(kRefused[i].message);
        EXPECT_EQ(results[i].callbackId, "c" + std::to_string(i));
        EXPECT_EQ(results[i].status, 9);
        ASSERT_TRUE(results[i].message.is_string());
        // Searching from position 0 with rfind matches at the very start or not at all, so 0 means
        // the message begins with the expected text.
        EXPECT_EQ(results[i].message.get<std::string>().rfind(kRefused[i].message, 0), 0u) << results[i].message;
    }
    // Index 3 is the "nope" row; moving rows in the table means changing this number.
    EXPECT_NE(results[3].message.get<std::string>().find("echo"), std::string::npos) << "lists the actions there are";
    // The log keeps its lines.
    EXPECT_TRUE(log.contains("ERROR: Method 'nope:' not defined in Plugin 'Probe'"));
    EXPECT_TRUE(app.controller->developerOptions().console);
}

TEST_F(DeveloperModeTest, OutsideDeveloperModeRefusedCommandsAreDroppedAsBefore) {
    // Covers both ways of being off: no preference at all, and one set to false.
    for (const char* pref : {"", R"(<preference name="LanthornDeveloperMode" value="false" />)"}) {
        TestApp app(configWith(pref));
        LogCapture log;
        EXPECT_TRUE(runRefused(app).empty()) << pref;
        EXPECT_FALSE(app.controller->developerOptions().console);
        EXPECT_FALSE(log.containsSubstring("LanthornDeveloperMode")) << "an absent preference says nothing";
    }
}

TEST_F(DeveloperModeTest, TheCommandLineTurnsItOnWithoutThePreference) {
    TestApp app(configWith(""));
    app.start();
    // Set before runRefused() loads the page and sends its commands. The config carries no
    // preference, so the answers can only come from this option.
    app.controller->setDeveloperOptions({.developerMode = true});
    EXPECT_EQ(runRefused(app).size(), std::size(kRefused));
}

TEST(DeveloperHintsTest, BuiltinClassFollowsTheNamingOfTheBuiltinPlugins) {
    LTNPluginFactory factory;
    auto probe = [](LTNWebViewEngineProtocol* e) { return std::make_shared<ProbePlugin>(e); };
    for (const char* name : {"LTNDevice", "LanthornHttpPlugin", "SQLitePlugin", "AppVersion", "LTNFileTransfer"})
        factory.registerPlugin(name, probe);
    // Registered as an engine and not as a plugin, so WebViewEngine must find no class although
    // "LTN" in front would give this very name.
    factory.registerEngine("LTNWebViewEngine", [](const LTNRect&) { return std::make_shared<RecordingEngine>(); });
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"Device", "LTNDevice"},           {"LanthornHttp", "LanthornHttpPlugin"},
        {"SQLitePlugin", "SQLitePlugin"},  {"AppVersion", "AppVersion"},
        {"FileTransfer", "LTNFileTransfer"}, {"WebViewEngine", std::nullopt},
        {"Camera", std::nullopt},          {"", std::nullopt},
    };
    for (const auto& [service, expected] : cases) EXPECT_EQ(builtinClassForService(factory, service), expected) << service;
}

}  // namespace
}  // namespace ltn
