#pragma once
// Hands a URL the application was opened with (from the desktop's scheme
// handler, `lanthorn run APP URL`, or a second launch reaching the running
// instance) to the page's global `handleOpenURL` once "deviceready" has
// fired. A URL that arrives before the first page load waits for it; only
// the latest waiting URL is kept. The URL text, which may be anything a
// command line holds, reaches the page unchanged as a string literal.
#include <optional>
#include <string>

#include "bridge/LTNPlugin.hpp"

namespace ltn {

class LTNHandleOpenURL : public LTNPlugin {
    LTN_PLUGIN_CLASS(LTNHandleOpenURL)

public:
    explicit LTNHandleOpenURL(LTNWebViewEngineProtocol* engine);

    void pluginInitialize() override;
    void handleOpenURL(const Notification& notification) override;

    // The script evaluated for `url`.
    static std::string scriptFor(const std::string& url);

    bool pageLoaded() const { return pageLoaded_; }
    const std::optional<std::string>& waitingURL() const { return url_; }

private:
    void applicationPageDidLoad();
    void processOpenUrl(const std::string& url);

    bool pageLoaded_ = false;
    std::optional<std::string> url_;
    Subscription pageDidLoad_;
};

}  // namespace ltn
