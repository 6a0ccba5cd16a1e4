/*
 * Sorts each URL into navigation, intent or rejected by two whitelists, and acts on the result.
 * Parser events from the configuration fill two plain string lists, and compileLists turns these
 * into the whitelists that decisions use. A change to the lists therefore has no effect until
 * compileLists runs. Only a navigation verdict lets the web view load the URL; an intent may open
 * outside it.
 */
#include "LTNIntentAndNavigationFilter.hpp"

#include "bridge/LTNSettings.hpp"
#include "bridge/LTNPluginHost.hpp"
#include "platform/Log.hpp"
#include "platform/SystemOpener.hpp"

namespace ltn {
namespace {

// A local file handed to the desktop's default handler could be opened or
// even run, whatever "allow-intent" says.
bool mayHandToSystem(const std::string& url) {
    // The scheme is compared in lower case, so "FILE:" counts as well. A URL that does not parse
    // is not handed over.
    const auto parts = LTNURLComponents::parse(url);
    return parts && lowercased(parts->scheme) != "file";
}

}  // namespace

LTNIntentAndNavigationFilter::LTNIntentAndNavigationFilter(LTNWebViewEngineProtocol* engine) : LTNPlugin(engine) {}

void LTNIntentAndNavigationFilter::pluginInitialize() {
    // The defaults are set and compiled before parsing, so they hold even if no parser event ever
    // comes.
    didStartDocument();
    compileLists();
    if (LTNPluginHost* host = viewController()) host->parseSettingsWithParser(*this);
}

void LTNIntentAndNavigationFilter::didStartDocument() {
    // Starts both lists afresh, so entries of an earlier parse do not pile up. The whitelists keep
    // their old content until the next compile.
    allowNavigations_ = {"file://"};
    if (LTNPluginHost* host = viewController(); host && host->appScheme())
        allowNavigations_.push_back(fmt("%@://", *host->appScheme()));
    allowIntents_.clear();
}

void LTNIntentAndNavigationFilter::didStartElement(const std::string& name, const XmlAttributes& attributes) {
    std::vector<std::string>* list = name == "allow-navigation" ? &allowNavigations_
                                     : name == "allow-intent"   ? &allowIntents_
                                                                : nullptr;
    if (!list) return;
    auto href = attributes.find("href");
    if (href == attributes.end()) {
        // Nothing is added, not even an empty pattern.
        logf(kMissingHref, name);
        return;
    }
    list->push_back(href->second);
}

void LTNIntentAndNavigationFilter::didEndDocument() { compileLists(); }

void LTNIntentAndNavigationFilter::parseErrorOccurred(const std::string&) { compileLists(); }

void LTNIntentAndNavigationFilter::compileLists() {
    allowIntentsWhitelist_ = LTNWhitelist(allowIntents_);
    allowNavigationsWhitelist_ = LTNWhitelist(allowNavigations_);
}

LTNFilterValue LTNIntentAndNavigationFilter::filterUrl(const std::string& url) const {
    return filterUrl(url, allowIntentsWhitelist_, allowNavigationsWhitelist_);
}

LTNFilterValue LTNIntentAndNavigationFilter::filterUrl(const std::string& url, const LTNWhitelist& intentsWhitelist,
                                                       const LTNWhitelist& navigationsWhitelist) {
    // Navigation is asked first, so a URL that both lists allow loads in the web view.
    if (navigationsWhitelist.URLIsAllowed(url, false)) return LTNFilterValue::Navigation;
    if (intentsWhitelist.URLIsAllowed(url, false)) return LTNFilterValue::Intent;
    return LTNFilterValue::Rejected;
}

bool LTNIntentAndNavigationFilter::shouldOverrideLoadWithRequest(const LTNNavigationRequest& request,
                                                                 LTNNavigationType type, LTNFilterValue filterValue) {
    switch (filterValue) {
    case LTNFilterValue::Navigation:
        return true;
    case LTNFilterValue::Intent:
        // An intent that is neither a link click nor a top-level load is dropped without a
        // message. In each case the web view does not load it.
        if (shouldOpenURLRequest(request, type)) {
            if (mayHandToSystem(request.url)) SystemOpener::open(request.url);
            else logf(kLocalFileNotHandedOver, request.url);
        }
        return false;
    case LTNFilterValue::Rejected:
        break;
    }
    logf(kInternalRejected, request.url);
    // A clicked link could have been allowed by either list, so both messages are logged.
    if (type == LTNNavigationType::LinkActivated) logf(kExternalRejected, request.url);
    return false;
}

bool LTNIntentAndNavigationFilter::shouldOpenURLRequest(const LTNNavigationRequest& request, LTNNavigationType type) {
    if (type == LTNNavigationType::LinkActivated) return true;
    return type == LTNNavigationType::Other && request.mainDocumentURL == request.url;
}

std::optional<bool> LTNIntentAndNavigationFilter::shouldOverrideLoadWithRequest(const LTNNavigationRequest& request,
                                                                                LTNNavigationType type) {
    // Always gives a definite answer, never an empty optional.
    return shouldOverrideLoadWithRequest(request, type, filterUrl(request.url));
}

bool LTNIntentAndNavigationFilter::allowsNavigation(const std::string& url) const {
    return allowNavigationsWhitelist_.URLIsAllowed(url, false);
}

}  // namespace ltn
