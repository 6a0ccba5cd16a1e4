/*
 * Tests the device facts, the Device plugin's answer with its stored identifier, and the
 * AppVersion plugin's answers. The facts are read from a temporary folder standing in for "/", so
 * the machine running the tests has no influence on them. The plugin tests go the way a page's
 * call goes: register the classes, load the app, run the pending main loop work, then send
 * commands through PluginCalls and compare the message and status. Identifier tests also open the
 * host's defaults store directly, to see what the plugin left there and to change it between
 * calls.
 */
#include <gtest/gtest.h>

#include <regex>

#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "plugins/device/AppVersion.hpp"
#include "plugins/device/DeviceFacts.hpp"
#include "plugins/device/LTNDevice.hpp"
#include "support/PluginCalls.hpp"

namespace ltn {
namespace {
using namespace test;
namespace fs = std::filesystem;

// The Device and AppVersion tests compare against these values: "2.4.1" is the expected version
// number and "241" the expected version code when no Info.plist overrides them. A change here must
// be carried into the case table of the AppVersion test.
constexpr const char* kConfig = R"(<widget id="org.lanthorn.devicetest" version="2.4.1" ios-CFBundleVersion="241">
    <name>Device Test</name>
    <feature name="Device"><param name="ios-package" value="LTNDevice"/></feature>
    <feature name="AppVersion"><param name="ios-package" value="AppVersion"/></feature>
</widget>)";

// Runs readDeviceFacts over small file trees. The table covers the fallbacks (a device tree model
// beats the DMI product name, usr/lib/os-release serves when etc/os-release is absent, "unknown"
// stands for a missing vendor or version) and the separate signs of a virtual machine: vendor, CPU
// flag and hypervisor type.
TEST(DeviceFacts, ComeFromTheSystemFiles) {
    // Paths are relative, so they land below the temporary root. The expected facts are
    // manufacturer, model, version and isVirtual in that order. The device tree string is given
    // with its length, 30 characters plus the closing NUL, because a plain literal would lose that
    // NUL and the test would no longer show that it is stripped from the model.
    struct Case {
        const char* what;
        std::map<std::string, std::string> files;
        DeviceFacts expected;
    } cases[] = {
        {"a PC",
         {{"sys/class/dmi/id/sys_vendor", "LENOVO\n"},
          {"sys/class/dmi/id/product_name", "20XW0055GE\n"},
          {"etc/os-release", "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nID=debian\n"},
          {"proc/cpuinfo", "processor\t: 0\nflags\t\t: fpu vme sse2\n"}},
         {"LENOVO", "20XW0055GE", "12", false}},
        {"a board with a device tree",
         {{"proc/device-tree/model", std::string("Raspberry Pi 4 Model B Rev 1.4\0", 31)},
          {"sys/class/dmi/id/product_name", "ignored"},
          {"usr/lib/os-release", "VERSION_ID=24.04\n"}},
         {"unknown", "Raspberry Pi 4 Model B Rev 1.4", "24.04", false}},
        {"nothing readable", {}, {"unknown", "fake-machine", "unknown", false}},
        {"a QEMU guest",
         {{"sys/class/dmi/id/sys_vendor", "QEMU\n"}, {"sys/class/dmi/id/product_name", "Standard PC (Q35 + ICH9, 2009)\n"}},
         {"QEMU", "Standard PC (Q35 + ICH9, 2009)", "unknown", true}},
        {"a guest that shows only the CPU flag",
         {{"proc/cpuinfo", "processor\t: 0\nflags\t\t: fpu sse2 hypervisor lahf_lm\n"}},
         {"unknown", "fake-machine", "unknown", true}},
        {"a Xen guest", {{"sys/hypervisor/type", "xen\n"}}, {"unknown", "fake-machine", "unknown", true}},
        {"a VirtualBox guest",
         {{"sys/class/dmi/id/sys_vendor", "innotek GmbH\n"}, {"sys/class/dmi/id/product_name", "VirtualBox\n"}},
         {"innotek GmbH", "VirtualBox", "unknown", true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh root for each case, otherwise files of an earlier case would hide the fallbacks
        // of a later one.
        TempDir root;
        for (const auto& [path, content] : c.files) root.write(path, content);
        // "fake-machine" is the model to expect when neither the device tree nor the DMI product
        // name can be read.
        const DeviceFacts facts = readDeviceFacts(root.path(), "fake-machine");
        EXPECT_EQ(facts.manufacturer, c.expected.manufacturer);
        EXPECT_EQ(facts.model, c.expected.model);
        EXPECT_EQ(facts.version, c.expected.version);
        EXPECT_EQ(facts.isVirtual, c.expected.isVirtual);
    }
}

// Loads an app with both plugins and points the live LTNDevice at a made-up laptop, so the tests
// below know the facts in advance.
class DeviceTest : public ::testing::Test {
protected:
    // The order matters: classes are registered before load(), and the system root is replaced
    // before a test sends its first getDeviceInfo. The ASSERT stops here when "Device" gave no
    // LTNDevice, and GoogleTest then skips the test body instead of using a null pointer.
    void SetUp() override {
        app.factory.add<LTNDevice>();
        app.factory.add<AppVersion>();
        app.load();
        MainLoop::runPending();
        device = std::dynamic_pointer_cast<LTNDevice>(app.controller->getCommandInstance("Device"));
        ASSERT_TRUE(device);
        systemRoot.write("sys/class/dmi/id/sys_vendor", "Framework\n");
        systemRoot.write("sys/class/dmi/id/product_name", "Laptop 13\n");
        systemRoot.write("etc/os-release", "VERSION_ID=\"12\"\n");
        device->setSystemRoot(systemRoot.path());
    }
    Value deviceInfo() {
        Answer a = calls.call("Device", "getDeviceInfo");
        EXPECT_EQ(a.status, 1);
        return a.message;
    }

    // Declared before calls, which is built from it; members are constructed in this order and
    // destroyed in reverse.
    TestApp app{kConfig};
    PluginCalls calls{app};
    TempDir systemRoot;
    std::shared_ptr<LTNDevice> device;
};

TEST_F(DeviceTest, DeviceInfoHasEveryKeyWithItsLinuxValue) {
    Value info = deviceInfo();
    ASSERT_TRUE(info.is_object());
    // With the keys checked below, a size of 7 also rules out an extra key.
    EXPECT_EQ(info.size(), 7u) << info.dump();
    EXPECT_EQ(info["manufacturer"], "Framework");
    EXPECT_EQ(info["model"], "Laptop 13");
    EXPECT_EQ(info["platform"], "Linux");
    EXPECT_EQ(info["version"], "12");
    // A literal, so it has to follow when lanthornVersion() changes.
    EXPECT_EQ(info["lanthorn"], "6.2.0");
    EXPECT_EQ(info["isVirtual"], false);
    ASSERT_TRUE(info["uuid"].is_string());
    // The pattern has upper case digits alone, so a lower case UUID fails.
    EXPECT_TRUE(std::regex_match(info["uuid"].get<std::string>(),
                                 std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
        << info["uuid"];
}

// Follows the identifier through its life: made on the first call, repeated on the second,
// replaced by a different one after it is removed from the host store, and read back from there on
// later calls.
TEST_F(DeviceTest, TheIdentifierIsKeptPerInstallationInTheHostStore) {
    const Value first = deviceInfo()["uuid"];
    EXPECT_EQ(deviceInfo()["uuid"], first);
    auto host = UserDefaults::host(*app.paths);
    EXPECT_EQ(host->get("LTNUUID"), first);
    // Not in the store pages reach.
    EXPECT_FALSE(UserDefaults::standard(*app.paths)->get("LTNUUID").has_value());

    ASSERT_TRUE(host->remove("LTNUUID"));
    const Value second = deviceInfo()["uuid"];
    EXPECT_NE(second, first);
    EXPECT_EQ(host->get("LTNUUID"), second);

    // An identifier stored by an earlier version is answered as it is.
    ASSERT_TRUE(host->set("LTNUUID", "legacy-identifier"));
    // The text is not shaped like a UUID, which shows that a stored value is passed on without a
    // format check.
    EXPECT_EQ(deviceInfo()["uuid"], "legacy-identifier");
}

// Sends eight requests before settling, so none of them can rely on an earlier answer having been
// received. Each answer must match the one value left in the store; a check and a write that were
// not done as one step could give different identifiers.
TEST_F(DeviceTest, SimultaneousFirstCallsAgreeOnOneIdentifier) {
    std::vector<std::string> ids;
    for (int i = 0; i < 8; ++i) ids.push_back(calls.send("Device", "getDeviceInfo"));
    calls.settle();
    const Value stored = *UserDefaults::host(*app.paths)->get("LTNUUID");
    for (const auto& id : ids) EXPECT_EQ(calls.answer(id)->message.at("uuid"), stored);
}

TEST(AppVersion, AnswersFromTheBundleKeys) {
    const std::string plistHead = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>)";
    // A config.xml without versions, so Info.plist's gaps show.
    const std::string bareConfig = R"(<widget id="org.lanthorn.bare">
    <feature name="AppVersion"><param name="ios-package" value="AppVersion"/></feature>
</widget>)";
    // A nullptr in the expected values is JSON null. In the third case Info.plist has a version
    // "3.0" but no build, and the code is null rather than config.xml's "241", so version and
    // build are not mixed from two sources; the name, absent there, still comes from config.xml.
    // In the fourth the number falls back to CFBundleVersion, "77".
    struct Case {
        const char* what;
        std::string config;
        std::map<std::string, std::string> files;
        Value name, package, number, code;
        std::vector<std::string> logLines;
    } cases[] = {
        {"config.xml only", kConfig, {}, "Device Test", "org.lanthorn.devicetest", "2.4.1", "241", {}},
        {"an Info.plist with only URL types keeps config.xml's identity", kConfig,
         {{"Info.plist", plistHead + "<key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key>"
                                     "<array><string>notes</string></array></dict></array></dict></plist>"}},
         "Device Test", "org.lanthorn.devicetest", "2.4.1", "241", {}},
        {"Info.plist's facts win over config.xml's, a version with its build", kConfig,
         {{"Info.plist", plistHead + "<key>CFBundleIdentifier</key><string>org.example.p</string>"
                                     "<key>CFBundleShortVersionString</key><string>3.0</string></dict></plist>"}},
         "Device Test", "org.example.p", "3.0", nullptr, {}},
        {"an Info.plist without a short version", kConfig,
         {{"Info.plist", plistHead + "<key>CFBundleIdentifier</key><string>org.example.p</string>"
                                     "<key>CFBundleName</key><string>Plain</string>"
                                     "<key>CFBundleVersion</key><string>77</string></dict></plist>"}},
         "Plain", "org.example.p", "77", "77",
         {"CFBundleShortVersionString was nil, attempting CFBundleVersion"}},
        {"an Info.plist without versions", bareConfig,
         {{"Info.plist", plistHead + "<key>CFBundleDisplayName</key><string>Shown</string></dict></plist>"}},
         "Shown", "org.lanthorn.bare", nullptr, nullptr,
         {"CFBundleShortVersionString was nil, attempting CFBundleVersion", "CFBundleVersion was also nil, giving up"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestApp app(c.config, c.files);
        app.factory.add<LTNDevice>();
        app.factory.add<AppVersion>();
        app.load();
        MainLoop::runPending();
        PluginCalls calls(app);
        // Must exist before the calls, since the expected fallback lines are logged while they are
        // answered.
        LogCapture log;
        EXPECT_EQ(calls.call("AppVersion", "getAppName").message, c.name);
        EXPECT_EQ(calls.call("AppVersion", "getPackageName").message, c.package);
        EXPECT_EQ(calls.call("AppVersion", "getVersionNumber").message, c.number);
        EXPECT_EQ(calls.call("AppVersion", "getVersionCode").message, c.code);
        // The status is 1 even where the code is null: a missing version is an answer, not an
        // error.
        EXPECT_EQ(calls.call("AppVersion", "getVersionCode").status, 1);
        for (const auto& line : c.logLines) EXPECT_TRUE(log.contains(line)) << line;
        // Cases that list no lines must not have taken the fallback path at all.
        if (c.logLines.empty()) {
            EXPECT_FALSE(log.containsSubstring("was nil"));
        }
    }
}

}  // namespace
}  // namespace ltn
