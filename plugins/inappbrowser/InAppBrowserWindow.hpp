#pragma once
// The secondary browser: a web view of its own over the host's window, with
// a toolbar (close, back, forward), a one-line address label and a spinner.
// Its web context and content manager are its own, so the application's
// scheme, files and bridge do not exist in it; only the network session
// (cookies, caches) may be shared. It reports navigation to its delegate and
// is shown and hidden through the host's presenter.
#include <memory>
#include <optional>
#include <string>

#include "BeforeLoad.hpp"
#include "InAppBrowserOptions.hpp"
#include "platform/Value.hpp"

typedef struct _WebKitNetworkSession WebKitNetworkSession;
typedef struct _WebKitWebView WebKitWebView;

namespace ltn {

class LTNPresenter;

class InAppBrowserWindowDelegate {
public:
    virtual ~InAppBrowserWindowDelegate() = default;
    // True lets the navigation go on; the window loads new-window requests
    // in place itself when the delegate allows them.
    virtual bool decideNavigation(const BrowserNavigation& navigation) = 0;
    // Whether decideNavigation needs to know frames from the top level;
    // finding out may take a round trip to the page.
    virtual bool needsFrameOfNavigation() const { return false; }
    // A top-level load started, or was redirected to `url`.
    virtual void loadStarted(const std::string& url) { (void)url; }
    virtual void loadFinished(const std::string& url) = 0;
    virtual void loadFailed(const std::string& url, int code, const std::string& message) = 0;
    // What the page posted to "lanthorn_iab": text or an object.
    virtual void scriptMessage(const Value& body) { (void)body; }
    // The window was closed (by its delegate's close() or by the user) and
    // has left the screen. `byUser` is true for the close button and keys.
    virtual void windowClosed(bool byUser) = 0;
};

struct InAppBrowserWindowConfig {
    LTNInAppBrowserOptions options;
    // Read-only address always shown, a "Done" button, no script-message
    // channel: the system browser view.
    bool systemView = false;
    WebKitNetworkSession* networkSession = nullptr;  // not owned
    std::optional<std::string> overrideUserAgent;
    std::optional<std::string> appendUserAgent;
    std::string dialogTitle;  // the application's display name
};

class InAppBrowserWindow {
public:
    InAppBrowserWindow(InAppBrowserWindowConfig config, LTNPresenter& presenter, InAppBrowserWindowDelegate& delegate);
    ~InAppBrowserWindow();
    InAppBrowserWindow(const InAppBrowserWindow&) = delete;
    InAppBrowserWindow& operator=(const InAppBrowserWindow&) = delete;

    // "file" URLs and others alike: the view has no app scheme to rewrite to.
    void navigateTo(const std::string& url);
    void showLocationBar(bool show);
    void showToolBar(bool show, const std::string& position);
    void setCloseButtonTitle(const std::optional<std::string>& title, const std::optional<std::string>& color);

    void show();
    void hide();
    bool isShown() const;
    // Leaves the screen, stops loading and reports windowClosed(false) once.
    void close();

    // The URL of the last top-level navigation, else "".
    std::string currentURL() const;
    WebKitWebView* webView() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ltn
