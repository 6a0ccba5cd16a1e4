#pragma once
// Opens a URL in the host's web view ("_self"), in the desktop's own handler
// ("_system"), or in the browser window ("_blank" and any other target),
// and reports that window's loads, before-load holds, messages and exit on
// the open command's callback. Pages may put scripts and styles into it and
// get their results; the loaded page never reaches the host's bridge.
#include <memory>
#include <optional>
#include <string>

#include "BrowserURLRules.hpp"
#include "InAppBrowserWindow.hpp"
#include "InjectionScripts.hpp"
#include "bridge/LTNPlugin.hpp"
#include "platform/GObjectPtr.hpp"

typedef struct _GCancellable GCancellable;

namespace ltn {

class LTNWKInAppBrowser : public LTNPlugin, private InAppBrowserWindowDelegate {
    LTN_PLUGIN_CLASS(LTNWKInAppBrowser)

public:
    explicit LTNWKInAppBrowser(LTNWebViewEngineProtocol* engine);
    ~LTNWKInAppBrowser() override;

    void onReset() override;
    void dispose() override;

    void open(const CommandPtr& command);
    void close(const CommandPtr& command);
    void show(const CommandPtr& command);
    void hide(const CommandPtr& command);
    void loadAfterBeforeload(const CommandPtr& command);
    void injectScriptCode(const CommandPtr& command);
    void injectScriptFile(const CommandPtr& command);
    void injectStyleCode(const CommandPtr& command);
    void injectStyleFile(const CommandPtr& command);

    // The data of the "message" event for what the page posted: JSON text,
    // parsed. Anything else (text that is not JSON, objects, which could
    // only be forged injection answers) gives nothing.
    static std::optional<Value> messageEventData(const Value& body);

private:
    void openInSystem(const std::string& url);
    BrowserRoots browserRoots() const;
    // Logs and reports a loaderror for a URL the browser must not load.
    bool refusedToLoad(const std::string& url, bool topLevel);
    void openInInAppBrowser(const std::string& url, const std::string& options);
    void showWindow();
    void inject(InjectionKind kind, const CommandPtr& command);
    void sendEvent(LTNCommandStatus status, Value message, bool keep = true);
    void dropWindow();

    bool decideNavigation(const BrowserNavigation& navigation) override;
    bool needsFrameOfNavigation() const override { return !beforeload_.empty(); }
    void loadStarted(const std::string& url) override;
    void loadFinished(const std::string& url) override;
    void loadFailed(const std::string& url, int code, const std::string& message) override;
    void scriptMessage(const Value& body) override;
    void windowClosed(bool byUser) override;

    std::unique_ptr<InAppBrowserWindow> window_;
    std::optional<std::string> callbackId_;
    bool shown_ = false;  // the window is on screen (shown, not hidden)
    std::string beforeload_;
    bool waitForBeforeload_ = false;
    unsigned openCount_ = 0;  // a clearing finished late loads only the latest open
    GObjectPtr<GCancellable> cancellable_;
};

}  // namespace ltn
