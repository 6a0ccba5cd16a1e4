#pragma once
// The host controller: owns the engine, the command queue and delegate and
// every plugin; reads config.xml, loads the start page and forwards
// application lifecycle events to the page and the plugins.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LTNCommandDelegateImpl.hpp"
#include "LTNCommandQueue.hpp"
#include "LTNPluginHost.hpp"
#include "LTNSettings.hpp"
#include "LTNWebViewEngineProtocol.hpp"
#include "platform/AppBundle.hpp"
#include "platform/AppPaths.hpp"
#include "platform/LifeToken.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/XmlEventParser.hpp"

namespace ltn {

class LTNBridgeTrace;
class LTNHostView;
class LTNPlugin;
class LTNPluginFactory;

enum class LTNInterfaceOrientation : int {
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeRight = 3,
    LandscapeLeft = 4,
};

class LTNViewController : public LTNPluginHost {
public:
    static constexpr double kStartPageTimeoutSeconds = 20;

    // `hostView` may be null (no window: nothing is shown).
    LTNViewController(const AppBundle& bundle, const AppPaths& paths, const LTNPluginFactory& factory,
                      LTNHostView* hostView);
    virtual ~LTNViewController();
    LTNViewController(const LTNViewController&) = delete;
    LTNViewController& operator=(const LTNViewController&) = delete;

    // What plugins see of the host.
    const AppBundle& bundle() const override { return bundle_; }
    const AppPaths& appPaths() const override { return paths_; }
    const LTNSettings& settings() const override { return settings_; }
    const LTNHostRoots& roots() const override;
    XmlParseOutcome parseSettingsWithParser(XmlParserDelegate& delegate) const override;
    std::shared_ptr<LTNPlugin> getCommandInstance(std::string_view pluginName) override;
    // Plugins in the order they were registered (deterministic hook order).
    std::vector<std::shared_ptr<LTNPlugin>> plugins() const override;
    bool hasPluginClass(std::string_view className) const override;
    LTNWebViewEngineProtocol* webViewEngine() const override { return webViewEngine_; }
    std::string currentURL() const override;
    std::optional<std::string> errorURL() const override;
    LTNPresenter* presenter() const override;
    const std::optional<std::string>& appScheme() const override { return appScheme_; }
    void setAppScheme(std::optional<std::string> scheme) override { appScheme_ = std::move(scheme); }
    void executeCommand(Value&& wire) override;
    LTNByteStore& byteStore() override { return commandDelegate_->byteStore(); }
    const LTNDeveloperOptions& developerOptions() const override { return developerOptions_; }
    // What the command line asks for; before viewDidLoad, which adds what
    // config.xml's LanthornDeveloperMode turns on.
    void setDeveloperOptions(LTNDeveloperOptions options) { developerOptions_ = options; }

    // Start-up: settings, launch view, engine, start-up plugins, start page.
    virtual void viewDidLoad();

    // Configuration.
    std::optional<std::string> configFilePath() const;
    void loadSettings();

    std::optional<std::string> appUrl() const;

    // Creates the engine (with fallback) and returns its web view.
    NativeView* newLanthornViewWithFrame(const LTNRect& frame);
    NativeView* webView() const;

    // Plugin registry.
    void registerPluginWithClassName(const std::shared_ptr<LTNPlugin>& plugin, const std::string& className);
    void registerPluginWithPluginName(const std::shared_ptr<LTNPlugin>& plugin, const std::string& pluginName);
    void createStartupPlugins();

    void showLaunchScreen(bool visible);

    // Orientation (recorded, not acted on by a desktop window).
    static std::vector<LTNInterfaceOrientation> parseInterfaceOrientations(const Value& names);
    unsigned supportedInterfaceOrientations() const;
    bool supportsOrientation(LTNInterfaceOrientation orientation) const;
    bool shouldAutorotate() const { return true; }

    static bool isUrlEmpty(const std::optional<std::string>& url);
    bool checkAndReinitViewUrl();

    // Lifecycle handlers (normally reached through notifications).
    void onAppWillResignActive();
    void onAppWillEnterForeground();
    void onAppDidBecomeActive();
    void onAppDidEnterBackground();
    void onAppWillTerminate();
    void onWebViewPageDidLoad();
    void didReceiveMemoryWarning();

    // View events, posted as notifications for plugins.
    void viewWillAppear();
    void viewDidAppear();
    void viewWillDisappear();
    void viewDidDisappear();
    void viewWillLayoutSubviews();
    void viewDidLayoutSubviews();
    void viewWillTransitionToSize(double width, double height);

    // Fields.
    LTNSettings& settings() { return settings_; }
    const std::string& wwwFolderName() const { return wwwFolderName_; }
    void setWwwFolderName(std::string name);
    const std::string& startPage() const { return startPage_; }
    void setStartPage(std::string page);
    const std::string& configFile() const { return configFile_; }
    void setConfigFile(std::string file) { configFile_ = std::move(file); }
    const std::optional<std::string>& openURL() const { return openURL_; }
    void setOpenURL(std::optional<std::string> url) { openURL_ = std::move(url); }

    LTNCommandDelegateImpl& commandDelegate() { return *commandDelegate_; }
    LTNCommandQueue& commandQueue() { return *commandQueue_; }
    // The class name the engine was registered under.
    const std::string& webViewEngineClassName() const { return engineClassName_; }
    LTNHostView* hostView() const { return hostView_; }
    const LTNPluginFactory& pluginFactory() const { return factory_; }

    const std::map<std::string, std::string>& pluginsMap() const { return pluginsMap_; }
    const std::vector<std::string>& startupPluginNames() const { return startupPluginNames_; }
    bool hasPluginObject(std::string_view className) const;
    bool initialized() const { return initialized_; }
    // The start page was not found (the page shows an error instead).
    bool startPageMissing() const { return startPageMissing_; }
    std::size_t defaultMemoryWarningCount() const { return defaultMemoryWarnings_; }

protected:
    // What the platform would do with a memory warning; nothing to purge here.
    virtual void defaultMemoryWarningHandling() { ++defaultMemoryWarnings_; }
    void loadStartPage();
    void teardown();

private:
    void sharedInit();
    void createLaunchView();
    void createGapView();
    void applyDeveloperMode();
    void deleteTemporaryFiles();
    std::optional<std::string> fileURLForResource(std::string_view pathWithSuffix) const;

    const AppBundle& bundle_;
    const AppPaths& paths_;
    const LTNPluginFactory& factory_;
    LTNHostView* hostView_;

    // Outlives the queue and the delegate that report to it.
    std::unique_ptr<LTNBridgeTrace> trace_;
    // Declared before the plugins so they outlive them.
    std::unique_ptr<LTNCommandQueue> commandQueue_;
    std::unique_ptr<LTNCommandDelegateImpl> commandDelegate_;

    std::shared_ptr<LTNPlugin> engineOwner_;
    LTNWebViewEngineProtocol* webViewEngine_ = nullptr;
    std::string engineClassName_;

    bool initialized_ = false;
    std::vector<LTNInterfaceOrientation> supportedOrientations_;
    std::map<std::string, std::shared_ptr<LTNPlugin>, std::less<>> pluginObjects_;
    std::vector<std::string> registrationOrder_;
    std::map<std::string, std::string> pluginsMap_;
    std::vector<std::string> startupPluginNames_;
    LTNSettings settings_;
    std::string wwwFolderName_;
    std::string startPage_;
    std::optional<std::string> openURL_;
    std::optional<std::string> appScheme_;
    LTNDeveloperOptions developerOptions_;
    std::string configFile_ = "config.xml";
    // Derived from the bundle, the web folder and the start page on first use.
    mutable std::optional<LTNHostRoots> roots_;
    bool tornDown_ = false;
    bool startPageMissing_ = false;
    std::size_t defaultMemoryWarnings_ = 0;
    std::vector<Subscription> subscriptions_;
    // Lets timers notice that the controller is gone.
    LifeToken<LTNViewController> life_{this};
};

}  // namespace ltn
