/*
 * Handles the script dialogs and window requests of a web view, and follows each new window from
 * request to dismissal. The "create" handler asks the policy, openWindow builds and configures the
 * view, show hands it to the presenter, and both close and the presenter's dismissal callback lead
 * to forget. windows_ is the record that close and forget consult, so a second notice about the
 * same window does nothing.
 */
#include "LTNWebViewUIDelegate.hpp"

#include <webkit/webkit.h>

#include <algorithm>

#include "ScriptDialogs.hpp"
#include "bridge/LTNPresenter.hpp"
#include "platform/GObjectPtr.hpp"
#include "platform/GtkNativeView.hpp"

namespace ltn {

LTNWebViewUIDelegate::LTNWebViewUIDelegate(WebKitWebView* view, std::string title, bool allowNewWindows,
                                           LTNPresenter* presenter, ViewConfigurator configure, WindowPolicy allows)
    : view_(view),
      title_(std::move(title)),
      allowNewWindows_(allowNewWindows),
      presenter_(presenter),
      configure_(std::move(configure)),
      allows_(std::move(allows)),
      life_(this) {
    watch(view_);
}

LTNWebViewUIDelegate::~LTNWebViewUIDelegate() {
    // Ended first, so a dismissal callback still held by the presenter finds no owner. The signal
    // handlers carry a raw `this`, so they have to be disconnected as well.
    life_.end();
    signals_.disconnectAll();
}

void LTNWebViewUIDelegate::watch(WebKitWebView* view) {
    answerScriptDialogs(view, title_);
    if (!allowNewWindows_) return;
    // window.open: the opener gets no handle (see the header); the window
    // opens when the navigation rules let its address load.
    signals_.connect(view, "create",
                     G_CALLBACK(+[](WebKitWebView* requester, WebKitNavigationAction* action, gpointer data) -> GtkWidget* {
                         auto* self = static_cast<LTNWebViewUIDelegate*>(data);
                         const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                         const std::string url = uri ? uri : "";
                         // A missing address opens nothing; without a policy every other address
                         // may open.
                         if (!url.empty() && (!self->allows_ || self->allows_(url))) self->openWindow(requester, url);
                         return nullptr;
                     }),
                     this);
}

void LTNWebViewUIDelegate::openWindow(WebKitWebView* requester, const std::string& url) {
    if (!allowNewWindows_ || !presenter_) return;
    auto contents = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    auto* window = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_view_get_context(requester), "network-session",
        webkit_web_view_get_network_session(requester), "settings", webkit_web_view_get_settings(requester),
        "user-content-manager", contents.get(), nullptr));
    windows_.push_back(window);
    // Has to run before the load below, so that the window's first navigation already meets these
    // handlers.
    if (configure_) configure_(window, signals_);
    // Gives the window the same dialogs and "create" handler, so it can open windows in turn.
    watch(window);
    signals_.connect(window, "close",
                     G_CALLBACK(+[](WebKitWebView* w, gpointer self) { static_cast<LTNWebViewUIDelegate*>(self)->close(w); }),
                     this);
    show(window);
    webkit_web_view_load_uri(window, url.c_str());
}

void LTNWebViewUIDelegate::show(WebKitWebView* window) {
    LTNPresentOptions options;
    options.onDismissed = [self = life_.weak(), window] {
        if (auto* owner = self.get()) owner->forget(window);
    };
    presenter_->present(nativeView(GTK_WIDGET(window)), std::move(options));
}

void LTNWebViewUIDelegate::close(WebKitWebView* window) {
    if (std::find(windows_.begin(), windows_.end(), window) == windows_.end()) return;
    // A presented window reaches forget through onDismissed; one that is not presented has nothing
    // to dismiss and is dropped directly.
    if (presenter_->isPresented(nativeView(GTK_WIDGET(window)))) presenter_->dismiss(nativeView(GTK_WIDGET(window)));
    else forget(window);
}

void LTNWebViewUIDelegate::forget(WebKitWebView* window) {
    auto it = std::find(windows_.begin(), windows_.end(), window);
    if (it == windows_.end()) return;
    windows_.erase(it);
    signals_.disconnect(window);
}

}  // namespace ltn
