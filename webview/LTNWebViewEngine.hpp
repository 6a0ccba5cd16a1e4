#pragma once
// The built-in engine: a WebKitGTK web view serving the web folder through
// the application's scheme (or from file URLs), the bridge's message
// handler, navigation decisions asked of the plugins, page events and
// script evaluation for the command delegate.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LTNWebViewEngineRules.hpp"
#include "bridge/LTNPlugin.hpp"
#include "bridge/LTNWebViewEngineProtocol.hpp"

namespace ltn {

class LTNWebViewEngine : public LTNPlugin, public LTNWebViewEngineProtocol {
    LTN_PLUGIN_CLASS(LTNWebViewEngine)

public:
    explicit LTNWebViewEngine(const LTNRect& frame);
    ~LTNWebViewEngine() override;

    void pluginInitialize() override;
    void dispose() override;

    void loadRequest(const LTNURLRequest& request) override;
    void loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL) override;
    void evaluateJavaScript(const std::string& script, LTNScriptCompletion completion) override;
    std::string URL() const override;
    bool canLoadRequest(const LTNURLRequest& request) const override;
    void updateWithInfo(const Value& info) override;
    NativeView* engineWebView() const override;

    // Page action: swipe navigation on or off.
    void allowsBackForwardNavigationGestures(const CommandPtr& command);

    const LTNEngineOrigin& origin() const;
    // Opens the web inspector (developer extras are turned on first).
    void showInspector();

    static constexpr int kMaxCrashReloadsPerMinute = 3;

protected:
    // What a variant of this engine (LTNWKWebViewEngine) changes; the web
    // view, navigation, page events and error pages stay shared.
    virtual LTNEngineOrigin makeOrigin(const LTNSettings& prefs) const { return deriveEngineOrigin(prefs); }
    // Whether the engine's scheme becomes the host's application scheme.
    virtual bool setsAppScheme() const { return true; }
    // Document-start scripts for the page's world, after the host's own.
    virtual std::vector<std::string> extraPageScripts() { return {}; }
    // An allowed URL the desktop opens instead of the web view.
    virtual bool opensInSystem(const std::string&) const { return false; }
    virtual const char* reloadingLine() const;
    virtual const char* usingLine() const;
    // Whether the page may post "stopScroll"; stopScroll() answers it.
    virtual bool takesStopScroll() const { return false; }
    virtual void stopScroll() {}
    // The folder the scheme serves instead of the host's web folder.
    void setServedWebRoot(std::optional<std::filesystem::path> root);
    void loadURL(const std::string& url, double timeoutSeconds);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ltn
