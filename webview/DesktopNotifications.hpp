#pragma once
// Desktop notifications through the session's notification service
// (org.freedesktop.Notifications on the session bus), with the application's
// name and icon. A click ("default" action) and the service closing a
// notification are reported back to whoever showed it.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GCancellable GCancellable;
typedef struct _GVariant GVariant;

namespace ltn {

class DesktopNotifications {
public:
    struct Callbacks {
        std::function<void()> clicked;
        std::function<void()> closed;  // by the user or the service
    };
    // A handle to withdraw a notification; 0 means none.
    using Handle = std::uint64_t;

    DesktopNotifications(std::string appName, std::string appIcon);
    ~DesktopNotifications();
    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;

    // Without a session bus or service the notification is dropped (logged).
    Handle show(const std::string& title, const std::string& body, Callbacks callbacks = {});
    void withdraw(Handle handle);

private:
    struct Shown;
    static void onSignal(GDBusConnection*, const char*, const char*, const char*, const char* signal, GVariant* params,
                         void* self);
    void serviceSignal(const char* signal, GVariant* params);
    void sent(Handle handle, std::uint32_t serviceId);

    std::string appName_, appIcon_;
    GDBusConnection* bus_ = nullptr;  // one reference
    GCancellable* cancellable_ = nullptr;
    unsigned subscription_ = 0;

    Handle nextHandle_ = 1;
    std::map<Handle, std::unique_ptr<Shown>> shown_;
};

}  // namespace ltn
