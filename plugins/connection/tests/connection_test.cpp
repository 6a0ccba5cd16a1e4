/*
 * Checks how a network state becomes the connection type a page sees, and when the plugin sends
 * that type. Two table tests cover the mapping from reachability flags and radio technology. The
 * fixture tests run the plugin over a FakeProvider whose FakeNetwork the test changes by hand:
 * set() calls the plugin's handler, the plugin sends results to the page's callback, and
 * typesSentTo() reads them back in order. The last test runs the plugin on the system's own
 * sources, with a bus address that leads nowhere.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include <set>

#include "bridge/LTNNotificationNames.hpp"
#include "plugins/connection/LTNConnection.hpp"
#include "plugins/connection/ModemAccessTechnology.hpp"
#include "support/PluginCalls.hpp"

namespace ltn {
namespace {
using namespace test;
using namespace reachability;

constexpr const char* kConfig = R"(<widget id="org.lanthorn.connectiontest" version="1.0.0">
    <feature name="Connection"><param name="ios-package" value="LTNConnection"/></feature>
</widget>)";

// Wi-fi has no flag of its own: it is a reachable network without kIsWWAN. Cellular needs both
// bits, because kIsWWAN alone counts as not reachable.
constexpr std::uint32_t kWifi = kReachable;
constexpr std::uint32_t kCellular = kReachable | kIsWWAN;

// Status and type are listed separately because they can disagree. Wi-fi with kConnectionRequired
// and kConnectionOnDemand has the status ReachableViaWiFi, yet its type is "none", as in every row
// with kConnectionRequired. Technology counts only on a cellular link: LTE together with kWifi is
// still "wifi".
TEST(ConnectionType, FromFlagsAndTechnology) {
    struct Case {
        const char* what;
        std::uint32_t flags;
        RadioTechnology technology;
        NetworkStatus status;
        const char* type;
    } cases[] = {
        {"nothing reachable", 0, RadioTechnology::None, NetworkStatus::NotReachable, "none"},
        {"a cellular flag alone", kIsWWAN, RadioTechnology::LTE, NetworkStatus::NotReachable, "none"},
        {"wi-fi", kWifi, RadioTechnology::LTE, NetworkStatus::ReachableViaWiFi, "wifi"},
        {"wi-fi that needs a connection first", kWifi | kConnectionRequired, RadioTechnology::None,
         NetworkStatus::NotReachable, "none"},
        {"wi-fi connected on demand, still required", kWifi | kConnectionRequired | kConnectionOnDemand,
         RadioTechnology::None, NetworkStatus::ReachableViaWiFi, "none"},
        {"wi-fi connected on traffic", kWifi | kConnectionOnTraffic, RadioTechnology::None,
         NetworkStatus::ReachableViaWiFi, "wifi"},
        {"on demand but the user must act", kWifi | kConnectionRequired | kConnectionOnDemand | kInterventionRequired,
         RadioTechnology::None, NetworkStatus::NotReachable, "none"},
        {"cellular that needs a connection first", kCellular | kConnectionRequired, RadioTechnology::LTE,
         NetworkStatus::ReachableViaWWAN, "none"},
        {"GPRS", kCellular, RadioTechnology::GPRS, NetworkStatus::ReachableViaWWAN, "2g"},
        {"EDGE", kCellular, RadioTechnology::EDGE, NetworkStatus::ReachableViaWWAN, "2g"},
        {"UMTS", kCellular, RadioTechnology::UMTS, NetworkStatus::ReachableViaWWAN, "3g"},
        {"HSPA+", kCellular, RadioTechnology::HSPAPlus, NetworkStatus::ReachableViaWWAN, "3g"},
        {"CDMA 1x", kCellular, RadioTechnology::CDMA1x, NetworkStatus::ReachableViaWWAN, "3g"},
        {"EV-DO rev. B", kCellular, RadioTechnology::EVDORevB, NetworkStatus::ReachableViaWWAN, "3g"},
        {"LTE", kCellular, RadioTechnology::LTE, NetworkStatus::ReachableViaWWAN, "4g"},
        {"5G NR", kCellular, RadioTechnology::NR5G, NetworkStatus::ReachableViaWWAN, "cellular"},
        {"an unrecognised technology", kCellular, RadioTechnology::Other, NetworkStatus::ReachableViaWWAN, "cellular"},
        {"no modem known", kCellular, RadioTechnology::None, NetworkStatus::ReachableViaWWAN, "cellular"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(networkStatusForFlags(c.flags), c.status);
        EXPECT_EQ(connectionTypeFor(c.flags, c.technology), c.type);
    }
}

// ModemManager's MMModemAccessTechnology bits as pages see them on a
// cellular link.
TEST(ConnectionType, FromModemAccessTechnologies) {
    // These are the modem's bits rather than RadioTechnology values;
    // radioTechnologyFromAccessTechnologies() translates between the two. A modem may set several
    // at once.
    constexpr std::uint32_t gsm = 1u << 1, gprs = 1u << 3, edge = 1u << 4, umts = 1u << 5, hsdpa = 1u << 6,
                            hsupa = 1u << 7, hspa = 1u << 8, hspaPlus = 1u << 9, cdma1x = 1u << 10, evdo0 = 1u << 11,
                            evdoA = 1u << 12, evdoB = 1u << 13, lte = 1u << 14, nr5g = 1u << 15, lteCatM = 1u << 16;
    // With several bits set, the newer technology decides: umts | lte is "4g", while lte | nr5g is
    // "cellular", the type the table above gives NR5G. No bits, unknown bits and gsm alone also
    // end as "cellular", so a cellular link never loses its type here.
    struct Case {
        std::uint32_t bits;
        const char* type;
    } cases[] = {
        {0, "cellular"},           {gsm, "cellular"},         {gprs, "2g"},
        {gsm | edge, "2g"},        {umts, "3g"},              {umts | hsdpa, "3g"},
        {umts | hsupa, "3g"},      {umts | hspa, "3g"},       {hspaPlus, "3g"},
        {cdma1x, "3g"},            {evdo0, "3g"},             {cdma1x | evdoA, "3g"},
        {evdoB, "3g"},             {lte, "4g"},               {umts | lte, "4g"},
        {lte | nr5g, "cellular"},  {lteCatM, "cellular"},     {1u << 31, "cellular"},
    };
    for (const auto& c : cases) {
        // The trace prints the bits as a decimal number: a failure at 49152 is the row lte | nr5g,
        // 16384 + 32768.
        SCOPED_TRACE(c.bits);
        EXPECT_EQ(connectionTypeFor(kCellular, radioTechnologyFromAccessTechnologies(c.bits)), c.type);
    }
}

// The network as a test sets it; it tells the plugin of changes only while
// watched, like the system's.
struct FakeNetwork {
    // Tests start on wi-fi, which is why the first answer in most of them is "wifi".
    std::uint32_t flags = kWifi;
    RadioTechnology technology = RadioTechnology::None;
    // Filled by FakeProvider::start() and emptied by stop(), so it also records whether the plugin
    // is watching.
    ConnectionProvider::ChangeHandler onChange;

    bool watched() const { return static_cast<bool>(onChange); }
    // Both values are stored before the handler runs, so a plugin that reads the provider from
    // inside it sees the new state. Without a second argument the technology goes back to None.
    // While nobody watches, the state still changes but nothing is told.
    void set(std::uint32_t newFlags, RadioTechnology newTechnology = RadioTechnology::None) {
        flags = newFlags;
        technology = newTechnology;
        if (onChange) onChange();
    }
};

class FakeProvider : public ConnectionProvider {
public:
    // Keeps only a reference, so the test can go on changing the network after the provider has
    // moved into the plugin. The network must outlive the plugin.
    explicit FakeProvider(FakeNetwork& network) : network_(network) {}
    std::uint32_t flags() const override { return network_.flags; }
    RadioTechnology radioTechnology() const override { return network_.technology; }
    void start(ChangeHandler onChange) override { network_.onChange = std::move(onChange); }
    void stop() override { network_.onChange = nullptr; }

private:
    FakeNetwork& network_;
};

class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Registered under the real class name before load(), so that calls to "Connection" reach
        // a plugin that reads the fake network.
        app.factory.registerPlugin(std::string(LTNConnection::kClassName), [this](LTNWebViewEngineProtocol* engine) {
            return std::make_shared<LTNConnection>(engine, std::make_unique<FakeProvider>(network));
        });
        app.load();
        MainLoop::runPending();
    }
    // Every type sent to `id` so far, in order (results sent outside an
    // action reach the page on a later turn).
    std::vector<std::string> typesSentTo(const std::string& id) {
        MainLoop::runPending();
        std::vector<std::string> types;
        for (const auto& r : deliveredResults(app.engine()->scripts)) {
            if (r.callbackId != id) continue;
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(r.keep) << "results keep their callback";
            // A message that is not a string is kept as its dumped text, so it shows up in the
            // failed comparison instead of making get() throw.
            types.push_back(r.message.is_string() ? r.message.get<std::string>() : r.message.dump());
        }
        return types;
    }
    // Sends one request, lets it finish and returns its callback id, with which typesSentTo()
    // finds the results.
    std::string ask() {
        const std::string id = calls.send("Connection", "getConnectionInfo");
        calls.settle();
        return id;
    }
    // The main loop runs once more after the notification, so work it queued is done before the
    // test looks.
    static void post(const char* notification) {
        NotificationCenter::shared().post(notification);
        MainLoop::runPending();
    }
    using Types = std::vector<std::string>;

    // The order matters: members are destroyed in reverse, so the network outlives the application
    // whose plugin refers to it, and calls goes before app.
    FakeNetwork network;
    TestApp app{kConfig};
    PluginCalls calls{app};
};

TEST_F(ConnectionTest, AnswersTheCurrentTypeAtOnceAndKeepsTheCallback) {
    const std::string id = ask();
    EXPECT_EQ(typesSentTo(id), Types{"wifi"});
    EXPECT_TRUE(network.watched());

    // Arguments a page should not send are not looked at.
    const std::string odd = calls.send("Connection", "getConnectionInfo", Value::array({nullptr, {{"a", 1}}, "x"}));
    calls.settle();
    EXPECT_EQ(typesSentTo(odd), Types{"wifi"});
}

TEST_F(ConnectionTest, SendsOnlyChanges) {
    const std::string id = ask();
    // The handler runs on both calls although the state is the same, so it is the plugin that must
    // drop the repeats.
    network.set(kWifi);
    network.set(kWifi);
    EXPECT_EQ(typesSentTo(id), Types{"wifi"}) << "two changes that leave the type as it was";

    network.set(0);
    // The outer parentheses keep the macro from taking the comma inside the braces as the start of
    // another argument.
    EXPECT_EQ(typesSentTo(id), (Types{"wifi", "none"}));

    // A change of radio technology alone is a change of type.
    network.set(kCellular, RadioTechnology::UMTS);
    // UMTS and HSPA are both "3g", so this step adds nothing to the list; LTE then adds "4g".
    network.set(kCellular, RadioTechnology::HSPA);
    network.set(kCellular, RadioTechnology::LTE);
    EXPECT_EQ(typesSentTo(id), (Types{"wifi", "none", "3g", "4g"}));
}

TEST_F(ConnectionTest, ChangesGoToTheLatestCallbackOnly) {
    const std::string first = ask();
    network.set(0);
    const std::string second = ask();
    // The second request has replaced the first as the receiver of changes: "2g" goes to it alone,
    // and the first list ends at "none".
    network.set(kCellular, RadioTechnology::EDGE);
    EXPECT_EQ(typesSentTo(first), (Types{"wifi", "none"}));
    EXPECT_EQ(typesSentTo(second), (Types{"none", "2g"}));
}

TEST_F(ConnectionTest, ABackgroundChangeIsSentOnceOnReturn) {
    const std::string id = ask();
    post(LTNAppDidEnterBackgroundNotification);
    EXPECT_FALSE(network.watched());
    // Neither change reaches the plugin, since its handler is gone. On return it sees only the
    // final state, so the "none" in between is never sent.
    network.set(0);
    network.set(kCellular, RadioTechnology::LTE);
    EXPECT_EQ(typesSentTo(id), Types{"wifi"}) << "nothing while in the background";

    post(LTNAppWillEnterForegroundNotification);
    EXPECT_TRUE(network.watched());
    EXPECT_EQ(typesSentTo(id), (Types{"wifi", "4g"}));

    // A round trip without a change sends nothing.
    post(LTNAppDidEnterBackgroundNotification);
    post(LTNAppWillEnterForegroundNotification);
    EXPECT_EQ(typesSentTo(id), (Types{"wifi", "4g"}));
    network.set(kWifi);
    EXPECT_EQ(typesSentTo(id), (Types{"wifi", "4g", "wifi"}));
}

TEST_F(ConnectionTest, ANewPageGetsNoChangesForTheOldPagesCallback) {
    const std::string id = ask();
    // Stands for the page being replaced: the plugin has to forget the old callback, but must
    // still answer the next request.
    app.controller->getCommandInstance("Connection")->onReset();
    network.set(0);
    EXPECT_EQ(typesSentTo(id), Types{"wifi"});
    const std::string next = ask();
    EXPECT_EQ(typesSentTo(next), Types{"none"});
}

// The system's own sources, without a system bus (as on CI): the answer
// comes from the network monitor alone, at once.
TEST(ConnectionOnThisSystem, AnswersAtOnceWithoutASystemBus) {
    // Set before the plugin exists, so that its attempt to reach the system bus meets a socket
    // that is not there. The variable stays set for the rest of the process.
    g_setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/lanthorn-test/system_bus_socket", TRUE);
    TestApp app{kConfig};
    app.factory.add<LTNConnection>();
    app.load();
    PluginCalls calls{app};
    // The machine running the test decides which type it gets, so any known one will do.
    const std::set<std::string> types{"none", "wifi", "2g", "3g", "4g", "cellular", "unknown"};

    const std::string id = calls.send("Connection", "getConnectionInfo");
    calls.settle();  // no waiting on the main loop for anything else
    const auto answer = calls.answer(id);
    ASSERT_TRUE(answer.has_value()) << "answered without waiting for the system bus";
    EXPECT_EQ(answer->status, 1);
    EXPECT_TRUE(answer->keep);
    ASSERT_TRUE(answer->message.is_string());
    EXPECT_TRUE(types.count(answer->message.get<std::string>())) << answer->message;

    // Once the bus attempts have failed, it still answers.
    MainLoop::runUntil([] { return false; }, 0.5);
    const Answer again = calls.call("Connection", "getConnectionInfo");
    ASSERT_TRUE(again.message.is_string());
    EXPECT_TRUE(types.count(again.message.get<std::string>())) << again.message;
}

}  // namespace
}  // namespace ltn
