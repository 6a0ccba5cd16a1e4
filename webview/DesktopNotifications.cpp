/*
 * Shows notifications through the session bus's notification service and routes its signals back
 * to per-notification callbacks. Each one is known by two numbers: the handle returned to the
 * caller at once, and the id the service assigns in its later reply. The table `shown_` joins
 * them: show() adds an entry, sent() fills in the id, and withdraw() or the service's closing
 * signal removes it. Replies and signals arrive through the main context, so the table has no
 * lock.
 */
#include "DesktopNotifications.hpp"

#include <gio/gio.h>

#include "platform/Log.hpp"

namespace ltn {

namespace {
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kNoService = "Notification not shown: %@";

// Travels with one Notify call and is freed by its reply handler. `owner` is a plain pointer, not
// to be used once the call was cancelled.
struct SendContext {
    DesktopNotifications* owner;
    DesktopNotifications::Handle handle;
};
}  // namespace

// One notification from show() until it is closed, withdrawn or fails to be sent. While
// `serviceId` is 0 it cannot be closed by the service, so `withdrawn` records the wish.
struct DesktopNotifications::Shown {
    Callbacks callbacks;
    std::uint32_t serviceId = 0;  // 0 until the service answered
    bool withdrawn = false;
};

DesktopNotifications::DesktopNotifications(std::string appName, std::string appIcon)
    : appName_(std::move(appName)), appIcon_(std::move(appIcon)), cancellable_(g_cancellable_new()) {
    GError* error = nullptr;
    // Blocks until the bus is connected or fails. On failure `bus_` stays null and show() returns
    // 0 for each request.
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus_) {
        logDetail(fmt(kNoService, error ? error->message : "no session bus"));
        if (error) g_error_free(error);
        return;
    }
    // Signals are delivered on this thread's main context, which checks that
    // the subscription still exists before calling: after unsubscribing in
    // the destructor nothing reaches a gone object.
    subscription_ = g_dbus_connection_signal_subscribe(bus_, nullptr, kService, nullptr, kPath, nullptr,
                                                       G_DBUS_SIGNAL_FLAGS_NONE,
                                                       reinterpret_cast<GDBusSignalCallback>(&onSignal), this, nullptr);
}

DesktopNotifications::~DesktopNotifications() {
    // Pending Notify calls then finish as cancelled, and their handler leaves the owner alone,
    // which may be gone by that time.
    g_cancellable_cancel(cancellable_);
    if (bus_) {
        if (subscription_) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
        g_object_unref(bus_);
    }
    g_object_unref(cancellable_);
}

DesktopNotifications::Handle DesktopNotifications::show(const std::string& title, const std::string& body,
                                                        Callbacks callbacks) {
    if (!bus_) {
        logf(kNoService, "no session bus");
        return 0;
    }
    const Handle handle = nextHandle_++;
    auto shown = std::make_unique<Shown>();
    shown->callbacks = std::move(callbacks);
    // Stored before the call goes out, so that sent() finds the entry when the reply comes.
    shown_[handle] = std::move(shown);

    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // Actions are a flat list of key and label pairs; the key "default" is the one serviceSignal()
    // treats as a click.
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", "Open");
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(appIcon_.c_str()));
    // The 0 asks for a new notification rather than replacing one, and -1 leaves the display time
    // to the service. Both builders are consumed here, and the call takes over the floating
    // `params`.
    GVariant* params = g_variant_new("(susssasa{sv}i)", appName_.c_str(), 0u, appIcon_.c_str(), title.c_str(),
                                     body.c_str(), &actions, &hints, -1);
    g_dbus_connection_call(
        bus_, kService, kPath, kService, "Notify", params, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000,
        cancellable_,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Owning the context from the first line frees it on every path, the cancelled one
            // included.
            std::unique_ptr<SendContext> context(static_cast<SendContext*>(data));
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (!reply) {
                const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
                if (!cancelled) logf(kNoService, error->message);
                g_error_free(error);
                // An id of 0 tells sent() that the call failed, so the entry is dropped.
                if (!cancelled) context->owner->sent(context->handle, 0);
                return;
            }
            guint32 id = 0;
            g_variant_get(reply, "(u)", &id);
            g_variant_unref(reply);
            context->owner->sent(context->handle, id);
        },
        new SendContext{this, handle});
    return handle;
}

// Completes a Notify call. A failed one is removed without running its `closed` callback.
void DesktopNotifications::sent(Handle handle, std::uint32_t serviceId) {
    auto it = shown_.find(handle);
    if (it == shown_.end()) return;
    if (serviceId == 0) {
        shown_.erase(it);
        return;
    }
    it->second->serviceId = serviceId;
    // The id is set now, so this second withdraw() takes the closing path and erases the entry;
    // `it` must not be used afterwards.
    if (it->second->withdrawn) withdraw(handle);
}

void DesktopNotifications::withdraw(Handle handle) {
    auto it = shown_.find(handle);
    if (it == shown_.end()) return;
    if (it->second->serviceId == 0) {
        // Still on its way: closed as soon as the service names it.
        it->second->withdrawn = true;
        return;
    }
    // Sent without the cancellable, so destroying this object does not cancel the request, and
    // without a handler, so its outcome is ignored.
    g_dbus_connection_call(bus_, kService, kPath, kService, "CloseNotification",
                           g_variant_new("(u)", it->second->serviceId), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
                           nullptr, nullptr);
    // Removed without waiting for the service: its closing signal then finds no entry, and
    // `closed` does not run for a withdrawal.
    shown_.erase(it);
}

void DesktopNotifications::onSignal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                                    GVariant* params, void* self) {
    static_cast<DesktopNotifications*>(self)->serviceSignal(signal, params);
}

void DesktopNotifications::serviceSignal(const char* signal, GVariant* params) {
    const std::string name = signal;
    guint32 id = 0;
    std::string action;
    if (name == "ActionInvoked" && g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) {
        const char* key = nullptr;
        // "&s" borrows the string from `params`, hence the copy into `action`.
        g_variant_get(params, "(u&s)", &id, &key);
        action = key ? key : "";
    } else if (name == "NotificationClosed" && g_variant_is_of_type(params, G_VARIANT_TYPE("(uu)"))) {
        guint32 reason = 0;
        g_variant_get(params, "(uu)", &id, &reason);
    } else {
        return;
    }
    for (auto it = shown_.begin(); it != shown_.end(); ++it) {
        // The service also signals about other programs' notifications; their ids match no entry
        // and are passed over.
        if (it->second->serviceId != id) continue;
        // Callbacks may show or withdraw others: take this one out first.
        Callbacks callbacks = it->second->callbacks;
        if (name == "NotificationClosed") {
            shown_.erase(it);
            if (callbacks.closed) callbacks.closed();
        } else if (action == "default" && callbacks.clicked) {
            // The entry stays after a click and goes when the service reports the closing.
            callbacks.clicked();
        }
        // Leaves at once, because a callback may have changed the table and made `it` invalid.
        return;
    }
}

}  // namespace ltn
