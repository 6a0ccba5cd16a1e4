/*
 * Passes opened URLs to the page through one waiting slot, url_, and a flag, pageLoaded_, that is
 * set at the first page load and never cleared. Before that load a URL stays in the slot;
 * afterwards it goes out at once. Both paths empty the slot after processOpenUrl, so a reload
 * repeats nothing.
 */
#include "LTNHandleOpenURL.hpp"

#include "bridge/LTNNotificationNames.hpp"
#include "bridge/LTNWebViewEngineProtocol.hpp"
#include "platform/Format.hpp"

namespace ltn {

namespace {
// The URL goes in as a complete string literal (quotes, backslashes, line
// breaks, U+2028/U+2029 escaped), never as raw text between quotes.
constexpr const char* kOpenURLScript =
    "document.addEventListener('deviceready',function(){if (typeof handleOpenURL === 'function') { "
    "handleOpenURL(%@);}});";
}  // namespace

LTNHandleOpenURL::LTNHandleOpenURL(LTNWebViewEngineProtocol* engine) : LTNPlugin(engine) {}

void LTNHandleOpenURL::pluginInitialize() {
    pageDidLoad_ = NotificationCenter::shared().addObserver(LTNPageDidLoadNotification, nullptr,
                                                            [this](const Notification&) { applicationPageDidLoad(); });
}

std::string LTNHandleOpenURL::scriptFor(const std::string& url) { return fmt(kOpenURLScript, jsStringLiteral(url)); }

void LTNHandleOpenURL::handleOpenURL(const Notification& notification) {
    // A notification without a string is ignored and leaves a waiting URL in place.
    if (!notification.object.is_string()) return;
    url_ = notification.object.get<std::string>();
    if (pageLoaded_) {
        processOpenUrl(*url_);
        url_.reset();
    }
}

void LTNHandleOpenURL::applicationPageDidLoad() {
    pageLoaded_ = true;
    if (url_) {
        processOpenUrl(*url_);
        url_.reset();
    }
}

void LTNHandleOpenURL::processOpenUrl(const std::string& url) {
    // Without an engine the URL is dropped, since both callers clear the slot afterwards.
    if (auto* engine = webViewEngine()) engine->evaluateJavaScript(scriptFor(url), nullptr);
}

}  // namespace ltn
