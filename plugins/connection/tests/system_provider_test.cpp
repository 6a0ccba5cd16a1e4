/*
 * Runs SystemConnectionProvider against a private message bus on which two FakeService objects
 * play NetworkManager and ModemManager. The fixture starts the bus and names it as the system bus
 * before a provider exists; a test then starts services and provider in the order it wants to
 * check. Property changes travel as D-Bus signals to the provider, whose handler counts them, and
 * becomes() runs the main loop until the resulting type is the expected one. Services and provider
 * share that loop, so nothing is answered while it stands still.
 */
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <string>

#include "platform/GObjectPtr.hpp"
#include "platform/MainLoop.hpp"
#include "plugins/connection/SystemConnectionProvider.hpp"

namespace ltn {
namespace {

// Declares just the one property the tests change. serve() looks the interface up here by name,
// and the value given to initialize() must have the declared type, here a string.
constexpr const char* kNetworkManagerXml = R"(<node>
  <interface name="org.freedesktop.NetworkManager">
    <property name="PrimaryConnectionType" type="s" access="read"/>
  </interface>
</node>)";
// Two interfaces, because they sit on two objects: the manager lists its modems, and each modem
// carries its own technologies. The type of "objects" must match what answerManagedObjects()
// builds.
constexpr const char* kModemManagerXml = R"(<node>
  <interface name="org.freedesktop.DBus.ObjectManager">
    <method name="GetManagedObjects"><arg name="objects" type="a{oa{sa{sv}}}" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.ModemManager1.Modem">
    <property name="AccessTechnologies" type="u" access="read"/>
  </interface>
</node>)";
// Used both in the object list and for the change signals; the two must agree, or a change would
// not belong to a modem the provider knows.
constexpr const char* kModemPath = "/org/freedesktop/ModemManager1/Modem/0";
constexpr const char* kModemInterface = "org.freedesktop.ModemManager1.Modem";
// Two bits at once, 32 + 256 = 288, as a modem may report them; the tests expect "3g".
constexpr std::uint32_t kUmtsAndHspa = (1u << 5) | (1u << 8);
constexpr std::uint32_t kLte = 1u << 14;

// Node infos and variants are reference counted but are no GObjects, so they need deleters of
// their own.
struct NodeInfoUnref {
    void operator()(GDBusNodeInfo* info) const { g_dbus_node_info_unref(info); }
};
struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};

// A service of the fake system bus: a connection of its own that owns the
// service's name, and one property it changes on request. Closing the
// connection takes the service off the bus.
class FakeService {
public:
    FakeService(const std::string& address, const char* name, const char* xml) {
        GError* error = nullptr;
        // A connection of its own rather than GIO's shared one, so that closing it ends this
        // service and nothing else. The message bus flag makes it introduce itself to the bus,
        // without which it could not own a name.
        connection_ = GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error));
        // Takes over the error, which the next line still reads through the raw pointer; a null
        // error is fine.
        GErrorPtr connectError(error);
        EXPECT_TRUE(connection_) << (error ? error->message : "");
        nodes_.reset(g_dbus_node_info_new_for_xml(xml, nullptr));
        name_ = name;
    }
    ~FakeService() { leave(); }

    // Registers `interface` at `path`, answered by `table` with this service as its data.
    void serve(const char* path, const char* interface, const GDBusInterfaceVTable& table) {
        // The result belongs to nodes_ and is null when the XML lacks the interface.
        GDBusInterfaceInfo* info = g_dbus_node_info_lookup_interface(nodes_.get(), interface);
        ASSERT_TRUE(info);
        // The service itself is the callbacks' data, with no reference held, so it must live as
        // long as the registration. The callbacks run from the main loop.
        g_dbus_connection_register_object(connection_.get(), path, info, &table, this, nullptr, nullptr);
    }
    // Owns the name: the service appears.
    void appear() {
        // Waits for the bus to reply, so the name is owned on return. Call it after serve(): a
        // client that sees the name may ask for the objects straight away.
        GVariant* reply = g_dbus_connection_call_sync(
            connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", name_.c_str(), 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        ASSERT_TRUE(reply);
        g_variant_unref(reply);
    }
    // May be called twice, as when a test stops a service and the destructor follows: the second
    // call finds no connection.
    void leave() {
        if (connection_) g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
        connection_.reset();
    }
    // Sets the property and tells the bus, as the real services do.
    void set(const char* path, const char* interface, const char* property, GVariant* value) {
        // Stored before the signal goes out, so a client that reads the property in response gets
        // the same value.
        initialize(value);
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&changed, "{sv}", property, value_.get());
        // No destination means a broadcast to whoever subscribed. The null in last place stands
        // for an empty list of invalidated properties.
        g_dbus_connection_emit_signal(connection_.get(), nullptr, path, "org.freedesktop.DBus.Properties",
                                      "PropertiesChanged", g_variant_new("(sa{sv}as)", interface, &changed, nullptr),
                                      nullptr);
    }
    GVariant* value() const { return value_.get(); }
    // Takes ownership of a newly made, floating variant and releases the previous one.
    void initialize(GVariant* value) { value_.reset(g_variant_ref_sink(value)); }

    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

private:
    GObjectPtr<GDBusConnection> connection_;
    std::unique_ptr<GDBusNodeInfo, NodeInfoUnref> nodes_;
    std::string name_;
    std::unique_ptr<GVariant, VariantUnref> value_;
};

// The modem manager's object list: one modem and its technologies.
void answerManagedObjects(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                          GDBusMethodInvocation* invocation, gpointer service) {
    // Built from the inside out, since adding a builder to the next one ends it. The result is
    // path, then interface, then property: with kLte the modem's path leads to kModemInterface,
    // and that to AccessTechnologies 16384.
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "AccessTechnologies", static_cast<FakeService*>(service)->value());
    GVariantBuilder interfaces;
    g_variant_builder_init(&interfaces, G_VARIANT_TYPE("a{sa{sv}}"));
    g_variant_builder_add(&interfaces, "{sa{sv}}", kModemInterface, &properties);
    GVariantBuilder objects;
    g_variant_builder_init(&objects, G_VARIANT_TYPE("a{oa{sa{sv}}}"));
    g_variant_builder_add(&objects, "{oa{sa{sv}}}", kModemPath, &interfaces);
    // Also gives up the invocation, which must not be used afterwards.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a{oa{sa{sv}}})", &objects));
}

// The one property a service has.
const GDBusInterfaceVTable kPropertyTable{
    nullptr,
    +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**, gpointer service) {
        // GDBus releases the value it is given, so it gets a reference of its own; otherwise each
        // read would take one from the service.
        return g_variant_ref(static_cast<FakeService*>(service)->value());
    },
    nullptr,
    {}};
const GDBusInterfaceVTable kObjectManagerTable{answerManagedObjects, nullptr, nullptr, {}};

// NetworkManager and ModemManager played on a private bus that stands in
// for the system bus; GIO's base monitor always finds the network available.
class SystemProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before the first use of the default monitor, which GIO creates once per
        // process.
        g_setenv("GIO_USE_NETWORK_MONITOR", "base", TRUE);
        bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(bus_);
        address_ = g_test_dbus_get_bus_address(bus_);
        // g_test_dbus_up() sets the session bus address only; the provider looks for the system
        // bus.
        g_setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), TRUE);
    }
    void TearDown() override {
        // The provider goes first, while its bus still runs, then the services close their
        // connections, and only then does the daemon stop.
        provider.reset();
        networkManager.reset();
        modemManager.reset();
        g_test_dbus_down(bus_);
        g_object_unref(bus_);
    }

    void startNetworkManager(const char* primaryType) {
        networkManager = std::make_unique<FakeService>(address_, "org.freedesktop.NetworkManager", kNetworkManagerXml);
        // The value has to be in place before the service can be asked for it.
        networkManager->initialize(g_variant_new_string(primaryType));
        networkManager->serve("/org/freedesktop/NetworkManager", "org.freedesktop.NetworkManager", kPropertyTable);
        networkManager->appear();
    }
    void startModemManager(std::uint32_t technologies) {
        modemManager = std::make_unique<FakeService>(address_, "org.freedesktop.ModemManager1", kModemManagerXml);
        modemManager->initialize(g_variant_new_uint32(technologies));
        modemManager->serve("/org/freedesktop/ModemManager1", "org.freedesktop.DBus.ObjectManager",
                            kObjectManagerTable);
        modemManager->serve(kModemPath, kModemInterface, kPropertyTable);
        modemManager->appear();
    }
    void setPrimaryType(const char* type) {
        networkManager->set("/org/freedesktop/NetworkManager", "org.freedesktop.NetworkManager",
                            "PrimaryConnectionType", g_variant_new_string(type));
    }
    void setTechnologies(std::uint32_t bits) {
        modemManager->set(kModemPath, kModemInterface, "AccessTechnologies", g_variant_new_uint32(bits));
    }
    void startProvider() {
        provider = std::make_unique<SystemConnectionProvider>();
        provider->start([this] { ++changes; });
    }
    std::string type() const { return connectionTypeFor(provider->flags(), provider->radioTechnology()); }
    // Runs the main loop until the provider has told of a change and reports `expected`.
    ::testing::AssertionResult becomes(const std::string& expected) {
        // Requires a change after this point, so a type that already matched is not enough. Other
        // types on the way are accepted: when NetworkManager answers before the modem does, the
        // type may be "cellular" first and "4g" later.
        const int before = changes;
        if (MainLoop::runUntil([&] { return changes > before && type() == expected; }, 20))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "type " << type() << " after " << (changes - before)
                                             << " change(s), expected " << expected;
    }

    std::unique_ptr<FakeService> networkManager;
    std::unique_ptr<FakeService> modemManager;
    std::unique_ptr<SystemConnectionProvider> provider;
    int changes = 0;

private:
    GTestDBus* bus_ = nullptr;
    std::string address_;
};

TEST_F(SystemProviderTest, FollowsNetworkManagerAndModemManagerAsTheyComeAndGo) {
    startProvider();
    EXPECT_EQ(type(), "wifi") << "the monitor alone until the services answer";

    // Both services start after the provider, so it has to notice them appearing.
    startModemManager(kLte);
    startNetworkManager("gsm");
    EXPECT_TRUE(becomes("4g"));

    setTechnologies(kUmtsAndHspa);
    EXPECT_TRUE(becomes("3g")) << "a change of radio technology alone";

    // Ethernet reads as "wifi", the type of a reachable network that is not cellular. The modem
    // keeps its technologies meanwhile, so "cdma" below is "3g" again without a new report from
    // it.
    setPrimaryType("802-3-ethernet");
    EXPECT_TRUE(becomes("wifi"));
    setPrimaryType("cdma");
    EXPECT_TRUE(becomes("3g"));

    networkManager->leave();
    EXPECT_TRUE(becomes("wifi")) << "NetworkManager stopped";
}

TEST_F(SystemProviderTest, ReadsServicesThatRunBeforeIt) {
    startNetworkManager("gsm");
    startModemManager(kLte);
    startProvider();
    EXPECT_TRUE(becomes("4g"));
    // NetworkManager still says "gsm", so the link stays cellular and only the technology is lost.
    modemManager->leave();
    EXPECT_TRUE(becomes("cellular")) << "a cellular link without a modem to ask";
}

}  // namespace
}  // namespace ltn
