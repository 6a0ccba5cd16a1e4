#pragma once
// The system browser view: an http(s) page in the browser window's
// read-only form (a "Done" button, the address always shown, no channel
// into the page), on a network session of its own that keeps nothing and
// shares no cookies with the application. Events on the show callback:
// {"event":"opened"}, {"event":"loaded"} once, {"event":"closed"} when the
// user closes it.
#include <memory>
#include <optional>
#include <string>

#include "InAppBrowserWindow.hpp"
#include "bridge/LTNPlugin.hpp"
#include "platform/GObjectPtr.hpp"

namespace ltn {

class SafariViewController : public LTNPlugin, private InAppBrowserWindowDelegate {
    LTN_PLUGIN_CLASS(SafariViewController)

public:
    explicit SafariViewController(LTNWebViewEngineProtocol* engine);
    ~SafariViewController() override;
    void dispose() override;

    void isAvailable(const CommandPtr& command);
    void show(const CommandPtr& command);
    void hide(const CommandPtr& command);

    // The error text for a URL the view cannot show, nothing when it can:
    // only http and https, read from the parsed URL.
    static std::optional<std::string> urlProblem(const Value* url);

private:
    bool decideNavigation(const BrowserNavigation&) override { return true; }
    void loadFinished(const std::string& url) override;
    void loadFailed(const std::string& url, int code, const std::string& message) override;
    void windowClosed(bool byUser) override;
    void sendEvent(const char* event, bool keep);
    void dismissView();

    std::unique_ptr<InAppBrowserWindow> view_;
    std::optional<std::string> callbackId_;
    bool loadedSent_ = false;
    GObjectPtr<WebKitNetworkSession> session_;
};

}  // namespace ltn
