/*
 * Answers questions about the network from GLib's network monitor and from the cached D-Bus state
 * of NetworkManager and ModemManager. The constructor starts an asynchronous chain: first the
 * system bus, then a proxy for each service, each adopted when it arrives. Until then, or if a
 * service cannot be reached, the queries work with what is there. Every change signal ends in
 * changed(), which calls the handler set by start(), if there is one.
 */
#include "SystemConnectionProvider.hpp"

#include <memory>
#include <string_view>

#include "ModemAccessTechnology.hpp"

namespace ltn {

namespace {
constexpr const char* kNetworkManagerName = "org.freedesktop.NetworkManager";
constexpr const char* kNetworkManagerPath = "/org/freedesktop/NetworkManager";
constexpr const char* kNetworkManagerInterface = "org.freedesktop.NetworkManager";
constexpr const char* kPrimaryConnectionType = "PrimaryConnectionType";
constexpr const char* kModemManagerName = "org.freedesktop.ModemManager1";
constexpr const char* kModemManagerPath = "/org/freedesktop/ModemManager1";
constexpr const char* kModemInterface = "org.freedesktop.ModemManager1.Modem";
constexpr const char* kAccessTechnologies = "AccessTechnologies";

struct VariantUnref {
    void operator()(GVariant* v) const {
        if (v) g_variant_unref(v);
    }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// The object manager returns a list whose elements are references too, so both the list and each
// object must be released.
struct ObjectListFree {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using ObjectListPtr = std::unique_ptr<GList, ObjectListFree>;

// Reads the proxy's local cache, so no call goes over the bus. The type is checked because the
// g_variant_get functions require a matching variant; a missing or mismatched property gives null.
VariantPtr cachedProperty(GDBusProxy* proxy, const char* name, const GVariantType* type) {
    VariantPtr value(g_dbus_proxy_get_cached_property(proxy, name));
    if (!value || !g_variant_is_of_type(value.get(), type)) return nullptr;
    return value;
}
}  // namespace

// The default monitor is borrowed from GLib and is not released here, while the cancellable is
// owned. Construction returns before the bus answers, so early queries see neither service.
SystemConnectionProvider::SystemConnectionProvider()
    : cancellable_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())), monitor_(g_network_monitor_get_default()) {
    if (monitor_) signals_.connect(monitor_, "network-changed", G_CALLBACK(onSignal), this, G_CONNECT_SWAPPED);

    // A cancelled step (the provider is gone) answers with an error, so the
    // callbacks touch `self` only on success. No system bus: the monitor alone.
    g_bus_get(
        G_BUS_TYPE_SYSTEM, cancellable_.get(),
        +[](GObject*, GAsyncResult* result, gpointer self) {
            GError* error = nullptr;
            GObjectPtr<GDBusConnection> bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_finish(result, &error));
            GErrorPtr owned(error);
            if (bus) static_cast<SystemConnectionProvider*>(self)->connectServices(bus.get());
        },
        this);
}

// Starts both requests side by side. They may finish in either order, and one can fail without
// affecting the other.
void SystemConnectionProvider::connectServices(GDBusConnection* bus) {
    // The host outlives a restart of the system bus; without this the
    // shared connection would end the process when the bus goes away.
    g_dbus_connection_set_exit_on_close(bus, FALSE);

    // The flags keep this from launching NetworkManager and skip its own D-Bus signals. Properties
    // are still loaded and tracked, which the cached reads and "g-properties-changed" depend on.
    g_dbus_proxy_new(
        bus,
        static_cast<GDBusProxyFlags>(G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START | G_DBUS_PROXY_FLAGS_DO_NOT_CONNECT_SIGNALS),
        nullptr, kNetworkManagerName, kNetworkManagerPath, kNetworkManagerInterface, cancellable_.get(),
        +[](GObject*, GAsyncResult* result, gpointer self) {
            GError* error = nullptr;
            GDBusProxy* proxy = g_dbus_proxy_new_finish(result, &error);
            GErrorPtr owned(error);
            if (proxy)
                static_cast<SystemConnectionProvider*>(self)->adoptNetworkManager(GObjectPtr<GDBusProxy>::adopt(proxy));
        },
        this);

    // With no proxy type function given, interfaces come as plain GDBusProxy objects, the kind
    // radioTechnology() checks for.
    g_dbus_object_manager_client_new(
        bus, G_DBUS_OBJECT_MANAGER_CLIENT_FLAGS_DO_NOT_AUTO_START, kModemManagerName, kModemManagerPath, nullptr,
        nullptr, nullptr, cancellable_.get(),
        +[](GObject*, GAsyncResult* result, gpointer self) {
            GError* error = nullptr;
            GDBusObjectManager* manager = g_dbus_object_manager_client_new_finish(result, &error);
            GErrorPtr owned(error);
            if (manager)
                static_cast<SystemConnectionProvider*>(self)->adoptModemManager(
                    GObjectPtr<GDBusObjectManager>::adopt(manager));
        },
        this);
}

// Cancelling makes pending steps finish with an error, so they leave this object alone. The
// signals must go as well, because the shared monitor outlives the provider and would call back
// into freed memory.
SystemConnectionProvider::~SystemConnectionProvider() {
    g_cancellable_cancel(cancellable_.get());
    signals_.disconnectAll();
}

void SystemConnectionProvider::adoptNetworkManager(GObjectPtr<GDBusProxy> proxy) {
    networkManager_ = std::move(proxy);
    // Property changes, and NetworkManager starting or stopping.
    signals_.connect(networkManager_.get(), "g-properties-changed", G_CALLBACK(onSignal), this, G_CONNECT_SWAPPED);
    // The proxy exists even while the service is not running; a change of owner shows that it came
    // or went.
    signals_.connect(networkManager_.get(), "notify::g-name-owner", G_CALLBACK(onSignal), this, G_CONNECT_SWAPPED);
    // The proxy can change the answer without any signal: flags() may go from 0x2 to 0x40002, and
    // so a page from "wifi" to "cellular".
    changed();
}

void SystemConnectionProvider::adoptModemManager(GObjectPtr<GDBusObjectManager> manager) {
    modemManager_ = std::move(manager);
    // Covers modems coming and going, a change of their technology, and the service itself
    // starting or stopping.
    for (const char* signal : {"object-added", "object-removed", "interface-added", "interface-removed",
                               "interface-proxy-properties-changed", "notify::name-owner"})
        signals_.connect(modemManager_.get(), signal, G_CALLBACK(onSignal), this, G_CONNECT_SWAPPED);
    // A cellular link reported as plain "cellular" until now may become "4g" once the modem can be
    // read.
    changed();
}

std::uint32_t SystemConnectionProvider::flags() const {
    if (!monitor_ || !g_network_monitor_get_network_available(monitor_)) return 0;
    std::uint32_t flags = reachability::kReachable;
    // A link that is not cellular, wired ones included, keeps just kReachable and is reported to
    // pages as "wifi".
    if (primaryConnectionIsCellular()) flags |= reachability::kIsWWAN;
    return flags;
}

// Without NetworkManager or its property the link counts as not cellular, so flags() then never
// sets kIsWWAN.
bool SystemConnectionProvider::primaryConnectionIsCellular() const {
    if (!networkManager_) return false;
    VariantPtr type = cachedProperty(networkManager_.get(), kPrimaryConnectionType, G_VARIANT_TYPE_STRING);
    if (!type) return false;
    const std::string_view name = g_variant_get_string(type.get(), nullptr);
    return name == "gsm" || name == "cdma";
}

// Merges the modems' masks and lets the highest bit decide: 0x20 (UMTS) from one and 0x4000 (LTE)
// from another give 0x4020, hence LTE. With no modem the mask stays 0, which gives None.
RadioTechnology SystemConnectionProvider::radioTechnology() const {
    if (!modemManager_) return RadioTechnology::None;
    // Machines with several modems are rare; the most advanced technology
    // any of them uses counts.
    std::uint32_t bits = 0;
    ObjectListPtr objects(g_dbus_object_manager_get_objects(modemManager_.get()));
    for (GList* item = objects.get(); item; item = item->next) {
        GObjectPtr<GDBusInterface> modem =
            GObjectPtr<GDBusInterface>::adopt(g_dbus_object_get_interface(G_DBUS_OBJECT(item->data), kModemInterface));
        // Objects without the modem interface give null here and are skipped.
        if (!modem || !G_IS_DBUS_PROXY(modem.get())) continue;
        VariantPtr technologies = cachedProperty(G_DBUS_PROXY(modem.get()), kAccessTechnologies, G_VARIANT_TYPE_UINT32);
        if (technologies) bits |= g_variant_get_uint32(technologies.get());
    }
    return radioTechnologyFromAccessTechnologies(bits);
}

// Replaces any earlier handler and does not call the new one, so a caller that needs the present
// state must read it itself.
void SystemConnectionProvider::start(ChangeHandler onChange) { onChange_ = std::move(onChange); }

// The services stay connected while stopped, so their cached state is
// current when watching starts again.
void SystemConnectionProvider::stop() { onChange_ = nullptr; }

void SystemConnectionProvider::changed() const {
    // While stopped, changes are dropped here rather than queued.
    if (onChange_) onChange_();
}

// G_CONNECT_SWAPPED passes the provider as the first argument. The signals' own arguments differ
// and are ignored, which lets one handler serve them all.
void SystemConnectionProvider::onSignal(SystemConnectionProvider* self) { self->changed(); }

}  // namespace ltn
