#pragma once
// Decides each navigation from config.xml's "allow-navigation" list (load in
// the web view) and "allow-intent" list (hand to the desktop's default
// handler). Everything else is refused. No page-callable actions.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LTNWhitelist.hpp"
#include "bridge/LTNNavigation.hpp"
#include "bridge/LTNPlugin.hpp"
#include "platform/XmlEventParser.hpp"

namespace ltn {

enum class LTNFilterValue : int {
    Intent = 0,      // only the intent list allows the URL
    Navigation = 1,  // the navigation list allows it
    Rejected = 2,    // neither list allows it
};

class LTNIntentAndNavigationFilter : public LTNPlugin, public XmlParserDelegate {
    LTN_PLUGIN_CLASS(LTNIntentAndNavigationFilter)

public:
    static constexpr const char* kInternalRejected =
        "ERROR Internal navigation rejected - <allow-navigation> not set for url='%@'";
    static constexpr const char* kExternalRejected =
        "ERROR External navigation rejected - <allow-intent> not set for url='%@'";
    static constexpr const char* kLocalFileNotHandedOver =
        "ERROR External navigation rejected - local files are not handed to the system: url='%@'";
    static constexpr const char* kMissingHref = "ERROR <%@> without href ignored";

    explicit LTNIntentAndNavigationFilter(LTNWebViewEngineProtocol* engine);

    // Reads both lists from config.xml; without a readable file only the
    // defaults ("file://" and the host's own scheme) are allowed.
    void pluginInitialize() override;

    // config.xml events.
    void didStartDocument() override;
    void didStartElement(const std::string& name, const XmlAttributes& attributes) override;
    void didEndDocument() override;
    // What was read before the error still counts; the rest stays refused.
    void parseErrorOccurred(const std::string& description) override;

    LTNFilterValue filterUrl(const std::string& url) const;
    static LTNFilterValue filterUrl(const std::string& url, const LTNWhitelist& intentsWhitelist,
                                    const LTNWhitelist& navigationsWhitelist);
    // True to load in the web view; an intent is handed to the system here.
    static bool shouldOverrideLoadWithRequest(const LTNNavigationRequest& request, LTNNavigationType type,
                                              LTNFilterValue filterValue);
    // A tapped link, or a top-level load started by script.
    static bool shouldOpenURLRequest(const LTNNavigationRequest& request, LTNNavigationType type);

    std::optional<bool> shouldOverrideLoadWithRequest(const LTNNavigationRequest& request,
                                                      LTNNavigationType type) override;

    // Whether the navigation list admits `url`; no logging, no side effects.
    bool allowsNavigation(const std::string& url) const;
    std::optional<bool> navigationAllowed(const std::string& url) const override { return allowsNavigation(url); }

    const std::vector<std::string>& allowIntents() const { return allowIntents_; }
    const std::vector<std::string>& allowNavigations() const { return allowNavigations_; }
    const LTNWhitelist& allowIntentsWhitelist() const { return allowIntentsWhitelist_; }
    const LTNWhitelist& allowNavigationsWhitelist() const { return allowNavigationsWhitelist_; }

private:
    void compileLists();

    std::vector<std::string> allowIntents_;
    std::vector<std::string> allowNavigations_;
    // Empty lists refuse everything until config.xml has been read.
    LTNWhitelist allowIntentsWhitelist_;
    LTNWhitelist allowNavigationsWhitelist_;
};

}  // namespace ltn
