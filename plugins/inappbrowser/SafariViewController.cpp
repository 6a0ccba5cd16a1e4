/*
 * Shows one http(s) page at a time in a browser window and reports its progress on the show
 * command's callback. A show is checked first, then replaces any earlier view, starts the load and
 * sends "opened"; the window's delegate calls later send "loaded" and "closed". Events go out only
 * while callbackId_ is set, so clearing it is how an old view is silenced. It has to be cleared
 * before that view is closed.
 */
#include "SafariViewController.hpp"

#include <webkit/webkit.h>

#include "BrowserToolbar.hpp"
#include "bridge/LTNPluginHost.hpp"
#include "platform/AppBundle.hpp"
#include "platform/AsciiCase.hpp"
#include "platform/MainLoop.hpp"

namespace ltn {
namespace {
constexpr const char* kEmptyURL = "url can't be empty";
constexpr const char* kNotHttp = "url must start with http or https";
constexpr const char* kBadURL = "bad url";

// tintColor colours the controls, barColor the bar (controlTintColor wins
// over tintColor for the controls when both are given).
void applyColors(LTNInAppBrowserOptions& options, const Value& given) {
    // A missing key and a value that is not a string both count as not given, so the window's
    // default colour stays.
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = given.find(key);
        if (it == given.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    const auto tint = text("tintColor"), control = text("controlTintColor"), bar = text("barColor");
    // With tintColor "red" and controlTintColor "blue" both button colours become "blue"; with
    // tintColor alone they become "red".
    if (auto controls = control ? control : tint) {
        options.closebuttoncolor = *controls;
        options.navigationbuttoncolor = *controls;
    }
    if (bar) options.toolbarcolor = *bar;
}
}  // namespace

SafariViewController::SafariViewController(LTNWebViewEngineProtocol* engine) : LTNPlugin(engine) {
    addAction("isAvailable", &SafariViewController::isAvailable);
    addAction("show", &SafariViewController::show);
    addAction("hide", &SafariViewController::hide);
}

SafariViewController::~SafariViewController() = default;

void SafariViewController::dispose() {
    // Cleared before the view, so that nothing reported while the view goes away is sent.
    callbackId_.reset();
    view_.reset();
    LTNPlugin::dispose();
}

std::optional<std::string> SafariViewController::urlProblem(const Value* url) {
    if (!url || !url->is_string() || url->get_ref<const std::string&>().empty()) return kEmptyURL;
    const std::string& text = url->get_ref<const std::string&>();
    if (!startsWithIgnoringAsciiCase(text, "http")) return kNotHttp;
    GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return kBadURL;
    // Copied, because the scheme is still compared after the parsed URL is released.
    const std::string scheme = g_uri_get_scheme(parsed);
    const bool hasHost = g_uri_get_host(parsed) && *g_uri_get_host(parsed);
    g_uri_unref(parsed);
    // "httpx:" and "http-foo:" start with "http" too: the parsed scheme decides.
    if (g_ascii_strcasecmp(scheme.c_str(), "http") != 0 && g_ascii_strcasecmp(scheme.c_str(), "https") != 0)
        return kNotHttp;
    if (!hasHost) return kBadURL;
    return std::nullopt;
}

void SafariViewController::isAvailable(const CommandPtr& command) {
    sendResult(LTNPluginResult::messageAsBool(LTNCommandStatus::Ok, true), command);
}

void SafariViewController::sendEvent(const char* event, bool keep) {
    auto* delegate = commandDelegate();
    if (!delegate || !callbackId_) return;
    LTNPluginResult result(LTNCommandStatus::Ok, Value{{"event", event}});
    result.setKeepCallbackAsBool(keep);
    delegate->sendPluginResult(std::move(result), callbackId_);
}

void SafariViewController::show(const CommandPtr& command) {
    const Value* options = command->argumentPtr(0);
    // Missing or non-object options leave this null, which urlProblem() answers with the empty-URL
    // error. Past that check options is known to be an object, so it is dereferenced freely below.
    const Value* url = options && options->is_object() && options->contains("url") ? &(*options)["url"] : nullptr;
    if (auto problem = urlProblem(url)) {
        sendError(command, *problem);
        return;
    }
    LTNPresenter* presenter = viewController() ? viewController()->presenter() : nullptr;
    if (!presenter) {
        sendError(command, "no window to show the page in");
        return;
    }
    // One view at a time: an earlier one goes first, its events with it.
    callbackId_.reset();
    dismissView();

    // Made on the first show and kept for later ones, so successive views share this in-memory
    // session.
    if (!session_) session_ = GObjectPtr<WebKitNetworkSession>::adopt(webkit_network_session_new_ephemeral());
    InAppBrowserWindowConfig config;
    config.systemView = true;
    config.networkSession = session_.get();
    config.dialogTitle = viewController()->bundle().displayName();
    applyColors(config.options, *options);
    // Reader mode, animation and transitions have no counterpart here.
    view_ = std::make_unique<InAppBrowserWindow>(std::move(config), *presenter,
                                                 static_cast<InAppBrowserWindowDelegate&>(*this));
    // The callback and the fresh loadedSent_ must be in place before navigateTo(), or a load event
    // could be lost or taken for the earlier view's.
    callbackId_ = command->callbackId();
    loadedSent_ = false;
    view_->navigateTo(url->get<std::string>());
    const auto hidden = options->find("hidden");
    // Only the boolean true keeps the window off screen; the string "true" does not. A hidden view
    // still loads and still sends "opened".
    if (hidden == options->end() || *hidden != true) view_->show();
    sendEvent("opened", true);
}

void SafariViewController::hide(const CommandPtr& command) {
    // Only the view this plugin showed; "closed" is not sent.
    callbackId_.reset();
    dismissView();
    sendOk(command);
}

void SafariViewController::dismissView() {
    if (!view_) return;
    // view_ is empty before close() runs, so a windowClosed() call from inside it finds nothing
    // left to release. The posted lambda holds the window until a later main loop turn, which
    // keeps it alive while its own code is still running.
    auto view = std::shared_ptr<InAppBrowserWindow>(std::move(view_));
    view->close();
    MainLoop::post([view] {});
}

void SafariViewController::loadFinished(const std::string&) {
    if (loadedSent_) return;
    loadedSent_ = true;
    sendEvent("loaded", true);
}

void SafariViewController::loadFailed(const std::string&, int, const std::string&) {
    // The first load counts whether it worked or not.
    loadFinished({});
}

void SafariViewController::windowClosed(bool byUser) {
    if (byUser) {
        // The last event of this show: keep is false, which ends the callback, and the id is
        // dropped after it.
        sendEvent("closed", false);
        callbackId_.reset();
    }
    if (view_) {
        // The window is the caller here, so it is destroyed in a later turn and not under its own
        // feet.
        auto view = std::shared_ptr<InAppBrowserWindow>(std::move(view_));
        MainLoop::post([view] {});
    }
}

}  // namespace ltn
