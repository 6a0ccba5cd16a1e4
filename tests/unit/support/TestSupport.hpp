#pragma once
// Stand-ins for unit tests: a recording engine, a recording host view, a
// settable clock, temporary application folders and a small test plugin.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/LTNHostView.hpp"
#include "bridge/LTNPlugin.hpp"
#include "bridge/LTNPluginFactory.hpp"
#include "bridge/LTNPresenter.hpp"
#include "bridge/LTNViewController.hpp"
#include "bridge/LTNWebViewEngineProtocol.hpp"
#include "platform/AppBundle.hpp"
#include "platform/AppPaths.hpp"
#include "platform/Clock.hpp"

namespace ltn::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path write(const std::string& relative, const std::string& content) const;

private:
    std::filesystem::path path_;
};

class FakeClock : public Clock {
public:
    double nowSeconds() const override { return now_; }
    void advanceMs(double ms) { now_ += ms / 1000.0; }

private:
    double now_ = 1000.0;
};

// Installs a FakeClock for the life of the object.
class FakeClockScope {
public:
    FakeClockScope() : scope_(clock) {}
    FakeClock clock;

private:
    ScopedClock scope_;
};

class RecordingEngine : public LTNPlugin, public LTNWebViewEngineProtocol {
public:
    explicit RecordingEngine(std::string className = "RecordingEngine") : LTNPlugin(nullptr), name_(std::move(className)) {
        setWebViewEngine(this);
    }
    std::string_view className() const override { return name_; }

    void loadRequest(const LTNURLRequest& request) override;
    void loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL) override;
    void evaluateJavaScript(const std::string& script, LTNScriptCompletion completion) override;
    std::string URL() const override { return url; }
    bool canLoadRequest(const LTNURLRequest&) const override { return acceptsRequests; }
    void updateWithInfo(const Value&) override {}
    NativeView* engineWebView() const override {
        return reinterpret_cast<NativeView*>(const_cast<int*>(&webViewToken_));
    }
    void pluginInitialize() override { ++initializeCount; }

    std::vector<std::string> loadedURLs;
    std::vector<std::string> loadedHTML;
    std::vector<std::string> scripts;
    std::string url;
    bool acceptsRequests = true;
    int initializeCount = 0;
    // What an evaluation returns; the default answers with a non-string.
    std::function<LTNScriptResult(const std::string&)> answer;

private:
    std::string name_;
    int webViewToken_ = 0;
};

// Presents "screens" that are any distinct pointers (see fakeScreen()).
class RecordingPresenter : public LTNPresenter {
public:
    void present(NativeView* screen, LTNPresentOptions options = {}) override;
    void dismiss(NativeView* screen) override;
    bool isPresented(NativeView* screen) const override;
    NativeView* topScreen() const override { return stack.empty() ? nullptr : stack.back().first; }
    NativeWindow* parentWindow() const override { return reinterpret_cast<NativeWindow*>(const_cast<int*>(&window_)); }
    LTNDeviceChrome deviceChrome() const override;
    void setStatusBar(const LTNStatusBarState& state) override { statusBarState = state; ++statusBarChanges; }
    LTNStatusBarState statusBar() const override { return statusBarState; }
    void setStatusBarTapHandler(std::function<void()> handler) override { tapHandler = std::move(handler); }
    void setWebViewFrame(std::optional<LTNRect> frame) override { frames.push_back(frame); }
    std::optional<LTNRect> webViewFrame() const override { return frames.empty() ? std::nullopt : frames.back(); }
    void setKeyboardShown(bool shown) override { keyboardShown = shown; }
    void fadeLaunchScreen(bool shown, double durationMs) override { launchFades.push_back({shown ? 1.0 : 0.0, durationMs}); }

    // Escape on the top screen: dismisses it when it was presented so.
    bool pressEscape();

    std::vector<std::pair<NativeView*, LTNPresentOptions>> stack;
    std::vector<std::string> calls;  // "present", "dismiss"
    // The bar's and keyboard's configured sizes; deviceChrome() empties the
    // strips while they are hidden.
    LTNDeviceChrome chrome{{0, 0, 390, 844}, {0, 0, 390, 0}, {0, 844, 390, 0}};
    LTNStatusBarState statusBarState;
    int statusBarChanges = 0;
    std::function<void()> tapHandler;
    std::vector<std::optional<LTNRect>> frames;  // every setWebViewFrame
    bool keyboardShown = false;
    std::vector<std::pair<double, double>> launchFades;  // target opacity, milliseconds

private:
    int window_ = 0;
};

// A distinct opaque handle for recording presenters.
NativeView* fakeScreen(int& token);

class RecordingHostView : public LTNHostView {
public:
    LTNRect bounds() const override { return {0, 0, 390, 844}; }
    bool hasLaunchView() const override { return launchViewCreated; }
    void createLaunchView(const std::optional<std::string>& name) override {
        launchViewCreated = true;
        launchScreenName = name;
    }
    void setLaunchViewOpacity(double opacity) override { launchOpacity = opacity; }
    void animateLaunchViewOpacity(double target, double durationMs) override {
        animations.push_back({target, durationMs});
        launchOpacity = target;
    }
    void addWebView(NativeView* view) override { webView = view; }
    void removeWebView() override { webView = nullptr; }
    void setWebViewHidden(bool hidden) override { webViewHidden = hidden; }
    void setBackgroundColor(const std::string& color) override { backgroundColor = color; }
    LTNPresenter& presenter() override { return recordingPresenter; }

    bool launchViewCreated = false;
    std::optional<std::string> launchScreenName;
    double launchOpacity = 0;
    std::vector<std::pair<double, double>> animations;
    NativeView* webView = nullptr;
    bool webViewHidden = false;
    std::string backgroundColor;
    RecordingPresenter recordingPresenter;
};

// A plugin whose actions tests drive: echo, fail, throw, slow, keep, nested.
class ProbePlugin : public LTNPlugin {
public:
    explicit ProbePlugin(LTNWebViewEngineProtocol* engine, std::string className = "ProbePlugin");
    std::string_view className() const override { return name_; }
    void pluginInitialize() override { ++initializeCount; }
    void onReset() override { ++resetCount; }
    void onMemoryWarning() override { ++memoryWarningCount; }
    void onAppTerminate() override { ++terminateCount; }

    // Adds or replaces an action (tests shape plugins per case).
    void on(std::string name, Action action) { addAction(std::move(name), std::move(action)); }
    using LTNPlugin::sendError;
    using LTNPlugin::sendOk;

    std::vector<CommandPtr> received;
    int initializeCount = 0, resetCount = 0, memoryWarningCount = 0, terminateCount = 0;
    // Milliseconds the "slow" action advances the fake clock by.
    FakeClock* clock = nullptr;

private:
    std::string name_;
};

// An application folder plus private XDG folders, and a controller on it.
class TestApp {
public:
    explicit TestApp(const std::string& configXml = {}, const std::map<std::string, std::string>& files = {});
    ~TestApp();

    TempDir dir;
    LTNPluginFactory factory;
    RecordingHostView hostView;
    std::unique_ptr<AppBundle> bundle;
    std::unique_ptr<AppPaths> paths;
    std::unique_ptr<LTNViewController> controller;

    // Builds the bundle and the controller (after files and factory are set).
    LTNViewController& start(bool withHostView = true);
    // viewDidLoad with a RecordingEngine registered as "LTNWebViewEngine".
    LTNViewController& load();
    RecordingEngine* engine() const;
    std::filesystem::path bundleDir() const { return dir.path() / "app"; }

private:
    std::map<std::string, std::optional<std::string>> savedEnvironment_;
};

// A plugin result as the page receives it.
struct DeliveredResult {
    std::string callbackId;
    int status = -1;
    Value message;
    bool keep = false;
};
// Reads results out of evaluated scripts the way the page does: single
// "nativeCallback" scripts, and slices joined at their closing call. Other
// scripts are skipped.
std::vector<DeliveredResult> deliveredResults(const std::vector<std::string>& scripts);

// The wire form of a command.
Value wire(const Value& callbackId, const std::string& service, const std::string& action, Value args = Value::array());

}  // namespace ltn::test
