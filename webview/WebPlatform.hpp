#pragma once
// The web platform a desktop web application expects, on the application's
// own web view: permissions as configured, desktop notifications, storage
// APIs, downloads, shared memory for cross-origin-isolated applications,
// spell checking, the desktop's dark preference and a trimmed context menu.
// Printing and fullscreen are WebKit's own (the GTK print dialog, the
// window made fullscreen, Escape to leave).
#include <memory>
#include <string>
#include <vector>

#include "platform/SignalScope.hpp"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitSettings WebKitSettings;
typedef struct _WebKitNotification WebKitNotification;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;
typedef struct _WebKitContextMenu WebKitContextMenu;
typedef struct _GSettings GSettings;

namespace ltn {

class DesktopNotifications;
class Downloads;
class LTNPluginHost;
class LTNSettings;
class PermissionRequests;

class WebPlatform {
public:
    // Before the application's web view exists: what its web processes
    // must be started with.
    static void prepareContext(WebKitWebContext* context, const LTNSettings& prefs);
    // Shared memory goes only to web processes started for the
    // application's own pages (a JavaScriptCore option read at start).
    static void willNavigate(const LTNSettings& prefs, bool toOwnOrigin);

    // `appOrigin` is the application's origin ("app://localhost"), empty
    // for pages loaded from files.
    WebPlatform(LTNPluginHost& host, WebKitWebView* view, WebKitWebContext* context, WebKitSettings* settings,
                std::string appOrigin);
    ~WebPlatform();
    WebPlatform(const WebPlatform&) = delete;
    WebPlatform& operator=(const WebPlatform&) = delete;

private:
    struct PageNotification;
    bool showNotification(WebKitNotification* notification);
    bool decideResponse(WebKitPolicyDecision* decision);
    bool trimContextMenu(WebKitContextMenu* menu);
    void followColorScheme();

    LTNPluginHost& host_;
    WebKitWebView* view_;
    WebKitSettings* settings_;
    std::unique_ptr<DesktopNotifications> notifications_;
    std::unique_ptr<PermissionRequests> permissions_;
    std::unique_ptr<Downloads> downloads_;
    GSettings* interfaceSettings_ = nullptr;  // one reference, when the desktop has them
    std::vector<std::unique_ptr<PageNotification>> pageNotifications_;
    SignalScope signals_;  // on the view and the interface settings
};

}  // namespace ltn
