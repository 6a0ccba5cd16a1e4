#pragma once
// The desktop application: a GtkApplication with one window holding the host
// controller's view tree. It maps window focus and minimising, SIGTERM and
// quitting, low-memory warnings and opened URLs onto the host's lifecycle.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "LifecycleStateMachine.hpp"
#include "bridge/LTNDeveloperOptions.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/SignalScope.hpp"

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace ltn {

class AppBundle;
class AppPaths;
class FileWatcher;
class GtkHostView;
class LTNPluginFactory;
class LTNViewController;

struct LaunchOptions {
    std::pair<int, int> windowSize{400, 800};
    std::optional<std::string> screenshot;
    unsigned screenshotDelayMs = 0;  // after load, or after the page's signal
    bool exitAfterLoad = false;
    bool inspect = false;
    LTNDeveloperOptions developer;
    bool watch = false;  // reload the page when the application's files change
    bool unique = true;  // single instance over the session bus
    std::vector<std::string> urls;
    // The simulated device chrome's sizes given on the command line.
    std::optional<int> statusBarHeight, safeAreaTop, keyboardHeight;
};

class LTNAppDelegate {
public:
    LTNAppDelegate(const AppBundle& bundle, const AppPaths& paths, const LTNPluginFactory& factory,
                   LaunchOptions options);
    virtual ~LTNAppDelegate();
    LTNAppDelegate(const LTNAppDelegate&) = delete;
    LTNAppDelegate& operator=(const LTNAppDelegate&) = delete;

    // Runs the application until it quits; the process exit status.
    int run(const char* programName);

    bool didFinishLaunchingWithOptions();
    bool openURL(const std::string& url, const Value& options = Value::object());
    unsigned supportedInterfaceOrientationsForWindow() const { return 30; }

    LTNViewController* viewController() const { return viewController_.get(); }
    GtkWindow* window() const { return window_; }
    // What end-to-end tests check of the window: launch view and web view.
    Value hostState() const;
    // Ends the run with this exit status (after the normal teardown).
    void quit(int status = 0);

protected:
    virtual std::unique_ptr<LTNViewController> makeViewController(GtkHostView* hostView);
    const AppBundle& bundle() const { return bundle_; }
    const AppPaths& paths() const { return paths_; }
    const LTNPluginFactory& factory() const { return factory_; }

private:
    void postLifecycle(const std::vector<const char*>& names);
    void watchWindow();
    void onFirstPageLoaded();
    void writeScreenshot();
    void watchFiles();
    // Takes the screenshot once the launch view has faded and, when the page
    // said it would, the page has said it is ready.
    void takeScreenshotWhenReady();
    // The exit status of --exit-after-load once the first page is in.
    int loadStatus() const;
    WebKitWebView* webView() const;
    void shutdown();

    const AppBundle& bundle_;
    const AppPaths& paths_;
    const LTNPluginFactory& factory_;
    LaunchOptions options_;
    GtkApplication* application_ = nullptr;
    GtkWindow* window_ = nullptr;
    std::unique_ptr<GtkHostView> hostView_;
    std::unique_ptr<LTNViewController> viewController_;
    std::unique_ptr<FileWatcher> watcher_;
    LifecycleStateMachine lifecycle_;
    Subscription pageLoaded_;
    Subscription editableFocus_;
    Subscription screenshotWait_;
    Subscription screenshotReady_;
    bool pageWillSignal_ = false;
    bool pageSignalled_ = false;
    bool settled_ = false;
    bool shotScheduled_ = false;
    unsigned signalTimeout_ = 0;
    bool firstPageSeen_ = false;
    bool terminating_ = false;
    int exitStatus_ = 0;
    std::vector<unsigned> signalSources_;
    SignalScope signals_;  // on the memory monitor
};

// The template's delegate: builds MainViewController.
class AppDelegate : public LTNAppDelegate {
public:
    using LTNAppDelegate::LTNAppDelegate;

protected:
    std::unique_ptr<LTNViewController> makeViewController(GtkHostView* hostView) override;
};

}  // namespace ltn
