#pragma once
// What a web view asks of its window: script dialogs (ScriptDialogs) and, with
// "AllowNewWindows", new windows. A new window is a web view of its own in a
// presented screen, on the same web context and network session but with an
// empty content manager: no bridge handler and no host scripts, so a page
// opened as a window cannot reach the plugins and no result can land in the
// wrong page. It is not a "related" view of its opener: WebKit gives related
// views the opener's scripts and handlers whatever content manager they are
// built with. So `window.open` gives the page no handle (null); the window's
// own `window.close()` and Escape dismiss it. Without "AllowNewWindows" the
// engine loads the request in place and no window is created.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/LifeToken.hpp"
#include "platform/SignalScope.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace ltn {

class LTNPresenter;

class LTNWebViewUIDelegate {
public:
    // Called for every new window's view before it is shown, so it obeys the
    // same navigation rules as the page that opened it. Handlers connected
    // through `signals` go when the window goes.
    using ViewConfigurator = std::function<void(WebKitWebView*, SignalScope& signals)>;
    // Whether a window may open at this address (the navigation rules).
    using WindowPolicy = std::function<bool(const std::string& url)>;

    LTNWebViewUIDelegate(WebKitWebView* view, std::string title, bool allowNewWindows, LTNPresenter* presenter,
                         ViewConfigurator configure, WindowPolicy allows);
    ~LTNWebViewUIDelegate();
    LTNWebViewUIDelegate(const LTNWebViewUIDelegate&) = delete;
    LTNWebViewUIDelegate& operator=(const LTNWebViewUIDelegate&) = delete;

    bool allowNewWindows() const { return allowNewWindows_; }
    // Opens `url` in a new window over the page, for `requester`.
    void openWindow(WebKitWebView* requester, const std::string& url);
    // Views of the windows open now, in opening order.
    const std::vector<WebKitWebView*>& windows() const { return windows_; }

private:
    void watch(WebKitWebView* view);
    void show(WebKitWebView* window);
    void close(WebKitWebView* window);
    void forget(WebKitWebView* window);

    WebKitWebView* view_;
    std::string title_;
    bool allowNewWindows_;
    LTNPresenter* presenter_;
    ViewConfigurator configure_;
    WindowPolicy allows_;
    std::vector<WebKitWebView*> windows_;  // each held by the presenter while shown
    SignalScope signals_;  // on the view and the windows, anyone's connected through here
    // Lets a window dismissed after this delegate is gone find nobody to tell.
    LifeToken<LTNWebViewUIDelegate> life_;
};

}  // namespace ltn
