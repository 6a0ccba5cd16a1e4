#pragma once
// The built-in engine: a WebKitGTK web view serving the web folder through
// the application's scheme (or from file URLs), the bridge's message
// handler, navigation decisions asked of the plugins, page events and
// script evaluation for the command delegate.
#include <memory>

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

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ltn
