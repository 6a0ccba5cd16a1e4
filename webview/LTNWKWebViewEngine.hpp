#pragma once
// The alternative engine ("LanthornWebViewEngine" = LTNWKWebViewEngine): the
// built-in engine's web view, navigation and error pages, but always served
// from a scheme of its own ("fennel" unless "iosScheme" names another) with a
// replaceable web root (FNLWebRoot): setServerBasePath, getServerBasePath and
// persistServerBasePath, the choice kept in the host store. It injects the
// page-support script www/wk-plugin.js, the keyboard configuration when the
// keyboard plugin exists, and with "AutoInjectLanthorn" the bridge script;
// allowed tel:, mailto:, facetime:, sms: and maps: URLs go to the desktop.
// The page's "stopScroll" message halts scrolling in flight, then calls the
// page's window.FennelStopScroll.fire().
#include <memory>

#include "LTNWebViewEngine.hpp"

namespace ltn {

class UserDefaults;

class LTNWKWebViewEngine : public LTNWebViewEngine {
    LTN_PLUGIN_CLASS(LTNWKWebViewEngine)

public:
    explicit LTNWKWebViewEngine(const LTNRect& frame);
    ~LTNWKWebViewEngine() override;

    void pluginInitialize() override;
    void loadRequest(const LTNURLRequest& request) override;

    void setServerBasePath(const CommandPtr& command);  // [absolute folder]
    void getServerBasePath(const CommandPtr& command);
    void persistServerBasePath(const CommandPtr& command);

    const std::filesystem::path& basePath() const { return basePath_; }

protected:
    LTNEngineOrigin makeOrigin(const LTNSettings& prefs) const override;
    bool setsAppScheme() const override { return false; }
    std::vector<std::string> extraPageScripts() override;
    bool opensInSystem(const std::string& url) const override;
    const char* reloadingLine() const override;
    const char* usingLine() const override;
    bool takesStopScroll() const override { return true; }
    void stopScroll() override;

private:
    std::string localServer() const;
    std::filesystem::path basePath_;
    std::unique_ptr<UserDefaults> store_;
};

// The page flags telling the page side that the host has the keyboard
// plugin and whether the keyboard resizes the page; nothing without it.
std::optional<std::string> keyboardFlagsScript(const LTNPluginHost& host);

}  // namespace ltn
