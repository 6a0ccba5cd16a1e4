/*
 * Opens URLs for the application's page in the host's own web view, through the desktop, or in a
 * separate browser window that it creates, reuses and drops. The window calls back as its
 * delegate, and those calls become events sent under the callback id that open stored. URLs for
 * the window are checked by refusedToLoad, and navigations then by the beforeload decision, where
 * a held URL waits for loadAfterBeforeload. Injections run asynchronously in the window's web view
 * and answer their own command. One cancellable covers data clearing and injections, and is
 * cancelled on disposal and destruction.
 */
#include "LTNWKInAppBrowser.hpp"

#include <webkit/webkit.h>

#include "BrowserURLRules.hpp"
#include "WebsiteDataClearing.hpp"
#include "bridge/LTNNotificationNames.hpp"
#include "bridge/LTNPluginHost.hpp"
#include "bridge/LTNSettings.hpp"
#include "bridge/LTNWebViewEngineProtocol.hpp"
#include "platform/AppBundle.hpp"
#include "platform/BundleFacts.hpp"
#include "platform/GtkNativeView.hpp"
#include "platform/Log.hpp"
#include "platform/LogText.hpp"
#include "platform/MainLoop.hpp"
#include "platform/GObjectPtr.hpp"
#include "platform/Url.hpp"

namespace ltn {
namespace {
constexpr const char* kAlreadyClosed = "IAB.close() called but it was already closed.";
constexpr const char* kShowClosed = "Tried to show IAB after it was closed.";
constexpr const char* kShowShown = "Tried to show IAB while already shown";
constexpr const char* kHideClosed = "Tried to hide IAB after it was closed.";
constexpr const char* kHideHidden = "Tried to hide IAB while already hidden";
constexpr const char* kPostUnsupported = "beforeload doesn't yet support POST requests";
constexpr const char* kUnexpectedLoadAfter = "unexpected loadAfterBeforeload called without feature beforeload=get|post";
constexpr const char* kLoadAfterClosed = "Tried to invoke loadAfterBeforeload on IAB after it was closed.";
constexpr const char* kLoadAfterNil = "loadAfterBeforeload called with nil argument, ignoring.";
constexpr const char* kNoWindow = "The in-app browser needs a window to show in; nothing opened.";
constexpr const char* kOpenFailed = "ERROR Failed to open url='%@' in the system: %@";
constexpr const char* kNoBrowser = "no browser is open";
// WebKit's "cannot show URL" policy error, which a refused load amounts to.
constexpr int kRefusedURLCode = 101;
constexpr const char* kForgedAnswer = "Ignored an injection answer posted by the page itself.";

// The network session of the host's own web view: the browser shares its
// cookies and caches.
WebKitNetworkSession* hostNetworkSession(LTNWebViewEngineProtocol* engine) {
    // Gives null without an engine or view, and also when the engine's widget is not a WebKit web
    // view; the type check must come before the cast.
    if (!engine || !engine->engineWebView()) return nullptr;
    GtkWidget* widget = gtkWidget(engine->engineWebView());
    return WEBKIT_IS_WEB_VIEW(widget) ? webkit_web_view_get_network_session(WEBKIT_WEB_VIEW(widget)) : nullptr;
}
}  // namespace

LTNWKInAppBrowser::LTNWKInAppBrowser(LTNWebViewEngineProtocol* engine)
    : LTNPlugin(engine), cancellable_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {
    addAction("open", &LTNWKInAppBrowser::open);
    addAction("close", &LTNWKInAppBrowser::close);
    addAction("show", &LTNWKInAppBrowser::show);
    addAction("hide", &LTNWKInAppBrowser::hide);
    addAction("loadAfterBeforeload", &LTNWKInAppBrowser::loadAfterBeforeload);
    addAction("injectScriptCode", &LTNWKInAppBrowser::injectScriptCode);
    addAction("injectScriptFile", &LTNWKInAppBrowser::injectScriptFile);
    addAction("injectStyleCode", &LTNWKInAppBrowser::injectStyleCode);
    addAction("injectStyleFile", &LTNWKInAppBrowser::injectStyleFile);
}

// Cancelled evaluations still run their callbacks, which see G_IO_ERROR_CANCELLED and return
// before touching the plugin.
LTNWKInAppBrowser::~LTNWKInAppBrowser() { g_cancellable_cancel(cancellable_.get()); }

// Closing goes through the window, so windowClosed still sends the exit event and clears the
// state.
void LTNWKInAppBrowser::onReset() {
    if (window_) window_->close();
}

// The callback id is dropped before the window is destroyed, so an event raised during the
// teardown finds no id in sendEvent and goes nowhere.
void LTNWKInAppBrowser::dispose() {
    g_cancellable_cancel(cancellable_.get());
    callbackId_.reset();
    window_.reset();
    LTNPlugin::dispose();
}

// Without a stored callback id the event is dropped silently, which is the state before the first
// open and after windowClosed or dispose. Passing false for keep marks the last event of a
// callback, as the exit event does.
void LTNWKInAppBrowser::sendEvent(LTNCommandStatus status, Value message, bool keep) {
    auto* delegate = commandDelegate();
    if (!delegate || !callbackId_) return;
    LTNPluginResult result(status, std::move(message));
    result.setKeepCallbackAsBool(keep);
    delegate->sendPluginResult(std::move(result), callbackId_);
}

// ---- open ---------------------------------------------------------------------------

void LTNWKInAppBrowser::open(const CommandPtr& command) {
    const std::string* urlText = command->stringArgumentPtr(0);
    if (!urlText) {
        sendResult(LTNPluginResult::messageAsString(LTNCommandStatus::Error, "incorrect number of arguments")
                       .keepingCallback(),
                   command);
        return;
    }
    // Window events go out under this id until the window closes, so it must be set before
    // anything below can raise one, such as a refused URL.
    callbackId_ = command->callbackId();
    const std::string target = command->stringArgument(1, "_self");
    const std::string options = command->stringArgument(2, "");
    const std::string base = viewController() ? viewController()->currentURL() : std::string();
    // A relative URL is resolved against the page's current address; text that cannot be resolved
    // is used as it was given.
    const std::string url = resolveURL(base, *urlText).value_or(*urlText);

    // Any target other than "_self" and "_system", for instance "_blank", ends in the in-app
    // browser.
    if (target == "_self") {
        // The host's navigation rules decide, as for any load of its page.
        if (webViewEngine()) webViewEngine()->loadRequest({url});
    } else if (target == "_system") {
        // Without a host there are no declared schemes to pass on, so the rule decides from the
        // URL and an empty list.
        if (systemMayOpen(url, viewController() ? declaredURLSchemes(viewController()->bundle()) : std::vector<std::string>{}))
            openInSystem(url);
        else
            logf(kSystemURLRefused, url);
    } else {
        openInInAppBrowser(url, options);
    }
    // The callback is kept because the window's events follow on the same id. This Ok tells that
    // the command was handled, not that a page was loaded: a refused system URL or a missing
    // presenter is only logged.
    sendResult(LTNPluginResult::resultWithStatus(LTNCommandStatus::Ok).keepingCallback(), command);
}

namespace {
// The desktop's handler for the URL's scheme, without waiting on the main
// thread. A refusal is told to the plugins that handle URLs, then the
// desktop is asked once more.
void launchInSystem(const std::string& url, NativeView* sender, bool retry) {
    // Carries the arguments across the asynchronous call; the callback takes ownership through its
    // unique_ptr, so it is freed on each path.
    struct Launch {
        std::string url;
        NativeView* sender;
        bool retry;
    };
    g_app_info_launch_default_for_uri_async(
        url.c_str(), nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Launch> launch(static_cast<Launch*>(data));
            GError* error = nullptr;
            if (g_app_info_launch_default_for_uri_finish(result, &error)) return;
            GErrorPtr guard(error);
            // The first call comes with retry true, so a failure posts the notification and
            // launches again with retry false. A second failure stops here with a log line, which
            // limits one request to two launches.
            if (!launch->retry) {
                logf(kOpenFailed, launch->url, error ? error->message : "unknown error");
                return;
            }
            NotificationCenter::shared().post(LTNPluginHandleOpenURLNotification, launch->sender, launch->url);
            launchInSystem(launch->url, launch->sender, false);
        },
        new Launch{url, sender, retry});
}
}  // namespace

void LTNWKInAppBrowser::openInSystem(const std::string& url) { launchInSystem(url, webView(), true); }

void LTNWKInAppBrowser::openInInAppBrowser(const std::string& url, const std::string& optionText) {
    const LTNInAppBrowserOptions options = LTNInAppBrowserOptions::parseOptions(optionText);
    LTNPresenter* presenter = viewController() ? viewController()->presenter() : nullptr;
    // This check also covers a missing host, so viewController() can be used without a test
    // further down.
    if (!presenter) {
        logLine(kNoWindow);
        return;
    }
    WebKitNetworkSession* session = hostNetworkSession(webViewEngine());
    // An existing window is reused with its page and session. The configuration, including the
    // user agent strings, is read only at creation; a later open changes just the address bar, the
    // toolbar, the close button and the beforeload mode.
    if (!window_) {
        InAppBrowserWindowConfig config;
        config.options = options;
        config.networkSession = session;
        config.overrideUserAgent = viewController()->settings().stringSettingForKey("OverrideUserAgent");
        config.appendUserAgent = viewController()->settings().stringSettingForKey("AppendUserAgent");
        config.dialogTitle = viewController()->bundle().displayName();
        window_ = std::make_unique<InAppBrowserWindow>(std::move(config), *presenter,
                                                       static_cast<InAppBrowserWindowDelegate&>(*this));
    }
    window_->showLocationBar(options.location);
    window_->showToolBar(options.toolbar, options.toolbarposition);
    if (options.closebuttoncaption || options.closebuttoncolor)
        window_->setCloseButtonTitle(options.closebuttoncaption, options.closebuttoncolor);
    beforeload_ = options.beforeload;
    // With a beforeload mode set, the first navigation is already subject to waiting; an empty
    // mode turns waiting off.
    waitForBeforeload_ = !beforeload_.empty();

    // The page loads only once the data it must not see is gone.
    const unsigned thisOpen = ++openCount_;
    WebsiteDataToClear clear{options.cleardata, options.clearcache, options.clearsessioncache};
    std::weak_ptr<LTNPlugin> alive = weak_from_this();
    clearWebsiteData(session, clear, cancellable_.get(), [this, alive, thisOpen, url] {
        // Clearing may end after the plugin is gone, so the weak pointer is tested before any
        // member is read. The count drops outdated opens: if a second open raises it to 2 while
        // the first still clears, the first finds 1 != 2 and leaves the page to the second.
        if (alive.expired() || thisOpen != openCount_ || !window_) return;
        // Checked here too: WebKit runs some URLs (javascript:) without asking its policy.
        if (!refusedToLoad(url, true)) window_->navigateTo(url);
    });
    // The window is shown without waiting for the clearing callback. A hidden open does not take
    // an already shown window off the screen.
    if (!options.hidden) showWindow();
}

// ---- show, hide, close ----------------------------------------------------------------

void LTNWKInAppBrowser::showWindow() {
    if (!window_) {
        logLine(kShowClosed);
        return;
    }
    if (shown_) {
        logLine(kShowShown);
        return;
    }
    shown_ = true;
    window_->show();
}

void LTNWKInAppBrowser::show(const CommandPtr&) { showWindow(); }

void LTNWKInAppBrowser::hide(const CommandPtr&) {
    if (!window_) {
        logLine(kHideClosed);
        return;
    }
    if (!shown_) {
        logLine(kHideHidden);
        return;
    }
    shown_ = false;
    window_->hide();  // the page goes on loading
}

// The members are not reset here: the window reports windowClosed, and that does the cleanup for
// this command, for a reset and for the user's close button alike.
void LTNWKInAppBrowser::close(const CommandPtr&) {
    if (!window_) {
        logLine(kAlreadyClosed);
        return;
    }
    window_->close();
}

// The exit event has to go out before the id is cleared, since sendEvent needs it. It is sent with
// keep false, so it ends the callback that open kept alive.
void LTNWKInAppBrowser::windowClosed(bool) {
    // browserExit
    sendEvent(LTNCommandStatus::Ok, Value{{"type", "exit"}}, false);
    callbackId_.reset();
    shown_ = false;
    dropWindow();
}

// window_ becomes null at once, so commands arriving from now on see a closed browser, while the
// object itself lives until the main loop has run and released the posted function. The shared_ptr
// makes the lambda copyable, which a captured unique_ptr would not.
void LTNWKInAppBrowser::dropWindow() {
    // Not from inside the window's own signal handlers.
    if (auto window = std::shared_ptr<InAppBrowserWindow>(std::move(window_))) {
        MainLoop::post([window] {});
    }
}

// ---- navigation ---------------------------------------------------------------------

BrowserRoots LTNWKInAppBrowser::browserRoots() const {
    BrowserRoots roots;
    LTNPluginHost* host = viewController();
    if (!host) return roots;
    roots.roots.push_back(host->roots().webRoot);
    for (const auto& root : host->roots().dataRoots) roots.roots.push_back(root);
    // One plugin answering true is enough. A plugin that answers false or gives no answer does not
    // stop the search, and with no true answer the result is false. The lambda holds the host by
    // plain pointer, so the returned roots are for immediate use and must not be stored.
    roots.navigationAllowed = [host](const std::string& url) {
        for (const auto& plugin : host->plugins())
            if (auto answer = plugin->navigationAllowed(url); answer && *answer) return true;
        return false;
    };
    return roots;
}

// True means refused, and the refusal has then already been logged and sent to the application as
// a loaderror event with code 101. Callers just stop and must not report it again.
bool LTNWKInAppBrowser::refusedToLoad(const std::string& url, bool topLevel) {
    if (browserMayLoad(url, topLevel, browserRoots())) return false;
    logf(kBrowserURLRefused, url);
    sendEvent(LTNCommandStatus::Error, Value{{"type", "loaderror"},
                                             {"url", url},
                                             {"code", kRefusedURLCode},
                                             {"message", "the in-app browser does not load this URL"}});
    return true;
}

// The order matters: the load rules come first, so a refused URL never raises a beforeload event.
// Then come the POST error, the hand-over to the application and the hand-over to the desktop.
// False stops the navigation in the window.
bool LTNWKInAppBrowser::decideNavigation(const BrowserNavigation& navigation) {
    const std::string scheme = urlScheme(navigation.url);
    // These two schemes skip the load rules, which would otherwise end the navigation before the
    // decision below could send it elsewhere.
    const bool appStore = scheme == "itms-apps" || scheme == "itms-appss";
    if (!appStore && refusedToLoad(navigation.url, navigation.topLevel)) return false;
    const BeforeLoadDecision d = decideBeforeLoad(beforeload_, navigation, waitForBeforeload_);
    // Reporting the POST error does not end the decision; the remaining flags still settle whether
    // the navigation goes on.
    if (d.sendPostError) {
        logLine(kPostUnsupported);
        sendEvent(LTNCommandStatus::Error,
                  Value{{"type", "loaderror"}, {"url", navigation.url}, {"code", "-1"}, {"message", kPostUnsupported}});
    }
    // The navigation is held by refusing it. The application receives the URL and can bring it
    // back through loadAfterBeforeload. waitForBeforeload_ stays as it was on this return.
    if (d.sendBeforeload) {
        sendEvent(LTNCommandStatus::Ok, Value{{"type", "beforeload"}, {"url", navigation.url}});
        return false;
    }
    if (d.openInSystem) {
        openInSystem(navigation.url);
        return false;
    }
    // Updated only when the navigation proceeds, so a let-through granted by loadAfterBeforeload
    // is not used up by one that was stopped.
    waitForBeforeload_ = d.nextWaitForBeforeload;
    return true;
}

void LTNWKInAppBrowser::loadAfterBeforeload(const CommandPtr& command) {
    // A missing beforeload mode is only logged, and the URL is still loaded.
    if (beforeload_.empty()) logLine(kUnexpectedLoadAfter);
    if (!window_) {
        logLine(kLoadAfterClosed);
        return;
    }
    const std::string* url = command->stringArgumentPtr(0);
    if (!url) {
        logLine(kLoadAfterNil);
        return;
    }
    // Cleared before navigateTo, because that load comes back through decideNavigation and would
    // otherwise be held again, sending the application the same URL over and over.
    waitForBeforeload_ = false;
    if (!refusedToLoad(*url, true)) window_->navigateTo(*url);
}

// From the load itself rather than the policy: frames inside the page start
// no top-level load, redirects do.
void LTNWKInAppBrowser::loadStarted(const std::string& url) {
    sendEvent(LTNCommandStatus::Ok, Value{{"type", "loadstart"}, {"url", url}});
}

void LTNWKInAppBrowser::loadFinished(const std::string& url) {
    sendEvent(LTNCommandStatus::Ok, Value{{"type", "loadstop"}, {"url", url}});
}

void LTNWKInAppBrowser::loadFailed(const std::string& url, int code, const std::string& message) {
    sendEvent(LTNCommandStatus::Error, Value{{"type", "loaderror"}, {"url", url}, {"code", code}, {"message", message}});
}

// ---- messages and injection ---------------------------------------------------------------

std::optional<Value> LTNWKInAppBrowser::messageEventData(const Value& body) {
    // Only text that parses as JSON becomes event data: the string {"a":1} arrives as an object,
    // while plain hello is not JSON and yields nothing, so scriptMessage sends no event for it.
    if (!body.is_string()) return std::nullopt;
    JsonParseResult parsed = parseJson(body.get_ref<const std::string&>());
    return parsed.value;
}

void LTNWKInAppBrowser::scriptMessage(const Value& body) {
    if (body.is_object()) {
        // Answers come from the evaluations themselves; a page cannot answer for them.
        logLine(kForgedAnswer);
        return;
    }
    if (!callbackId_) return;
    if (auto data = messageEventData(body)) sendEvent(LTNCommandStatus::Ok, Value{{"type", "message"}, {"data", *data}});
}

void LTNWKInAppBrowser::injectScriptCode(const CommandPtr& c) { inject(InjectionKind::ScriptCode, c); }
void LTNWKInAppBrowser::injectScriptFile(const CommandPtr& c) { inject(InjectionKind::ScriptFile, c); }
void LTNWKInAppBrowser::injectStyleCode(const CommandPtr& c) { inject(InjectionKind::StyleCode, c); }
void LTNWKInAppBrowser::injectStyleFile(const CommandPtr& c) { inject(InjectionKind::StyleFile, c); }

namespace {
// Travels as the user data of one asynchronous WebKit call and is freed by its callback. The weak
// pointer tells whether the plugin still exists, because finish captures it as a plain this.
// finish stays empty when nobody waits for an answer, and script is kept for the error log.
struct PendingInjection {
    std::weak_ptr<LTNPlugin> plugin;
    std::function<void(bool ok, const std::optional<std::string>& text)> finish;
    std::string script;
};

std::optional<std::string> resultText(JSCValue* value) {
    // Strings are taken as they are, since converting them to JSON would add quotes.
    // scriptCodeWithAnswer already yields JSON text: [2] must stay [2], because "[2]" in quotes
    // would parse as a string and answerFromResultText would report a JSON error.
    GCharPtr text(jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0));
    if (!text) return std::nullopt;
    return std::string(text.get());
}

// An error names its script by a short excerpt: a page's script may be megabytes.
constexpr std::size_t kScriptExcerptBytes = 200;

// For a failure, text holds the error message and is logged with the script's excerpt; for a
// success it holds the result, which goes to the detail log if there is one.
void logEvaluation(const std::string& script, bool ok, const std::optional<std::string>& text) {
    if (!ok)
        logf("evaluateJavaScript error : %@ : %@", cappedLogText(text.value_or("unknown error")),
             cappedLogText(script, kScriptExcerptBytes));
    else if (text) logDetail(*text);
}
}  // namespace

// Picks one of two routes. Code, and anything nobody waits for, is evaluated in the page's own
// world; files and styles with a waiting caller go through an awaited function in the private
// world. In both, a null result value means failure and the error's message becomes the text.
void LTNWKInAppBrowser::inject(InjectionKind kind, const CommandPtr& command) {
    const auto& id = command->callbackId();
    // A missing or empty id, or the text "INVALID", means that no caller waits; failures are then
    // logged at most.
    const bool wantsAnswer = id && !id->empty() && *id != "INVALID";
    if (!window_) {
        if (wantsAnswer) sendError(command, kNoBrowser);
        return;
    }
    const std::string source = command->stringArgument(0);
    WebKitWebView* view = window_->webView();
    auto* pending = new PendingInjection{weak_from_this(), nullptr, {}};

    if (!wantsAnswer || kind == InjectionKind::ScriptCode) {
        pending->script = wantsAnswer ? scriptCodeWithAnswer(source) : injectionWithoutAnswer(kind, source);
        if (wantsAnswer) {
            // Holding the command keeps its callback id available until the evaluation ends, so
            // the answer goes to the injecting command and not to the id stored by open.
            pending->finish = [this, command](bool ok, const std::optional<std::string>& text) {
                if (!ok) {
                    sendError(command, text.value_or("the script failed"));
                    return;
                }
                InjectionAnswer answer = answerFromResultText(text);
                sendResult(LTNPluginResult(answer.status, std::move(answer.message)), command);
            };
        }
        webkit_web_view_evaluate_javascript(
            view, pending->script.c_str(), static_cast<gssize>(pending->script.size()), nullptr, nullptr,
            cancellable_.get(),
            [](GObject* object, GAsyncResult* result, gpointer data) {
                std::unique_ptr<PendingInjection> p(static_cast<PendingInjection*>(data));
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, &error);
                GErrorPtr errorGuard(error);
                GObjectPtr<JSCValue> valueGuard = GObjectPtr<JSCValue>::adopt(value);
                // Cancellation means the plugin is being disposed of or destroyed, so nothing is
                // logged or answered.
                if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
                std::optional<std::string> text;
                // An undefined result leaves text empty, so a script run without an answer that
                // yields no value logs nothing.
                if (value && !jsc_value_is_undefined(value)) text = resultText(value);
                if (!value) text = error ? error->message : "evaluation failed";
                logEvaluation(p->script, value != nullptr, text);
                // The plugin is tested before finish is called, as finish uses the captured this.
                if (p->plugin.expired() || !p->finish) return;
                p->finish(value != nullptr, text);
            },
            pending);
        return;
    }

    // Files and styles: awaited in a private world, whose functions the page cannot replace.
    pending->script = loadingFunctionBody(kind);
    // The value the load resolves with is ignored; success is answered with an empty array.
    pending->finish = [this, command](bool ok, const std::optional<std::string>& text) {
        if (ok) sendOk(command, Value::array());
        else sendError(command, text.value_or("could not load"));
    };
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    // The key has to stay "source", the variable name that the bodies from loadingFunctionBody
    // read. Passing the text as an argument also spares it any escaping.
    g_variant_dict_insert_value(&arguments, "source", g_variant_new_string(source.c_str()));
    // g_variant_dict_end empties the dictionary, so it needs no clearing, and the call takes over
    // the floating variant it returns.
    webkit_web_view_call_async_javascript_function(
        view, pending->script.c_str(), static_cast<gssize>(pending->script.size()), g_variant_dict_end(&arguments),
        kInjectionWorldName, nullptr, cancellable_.get(),
        [](GObject* object, GAsyncResult* result, gpointer data) {
            std::unique_ptr<PendingInjection> p(static_cast<PendingInjection*>(data));
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object), result, &error);
            GErrorPtr errorGuard(error);
            GObjectPtr<JSCValue> valueGuard = GObjectPtr<JSCValue>::adopt(value);
            if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
            std::optional<std::string> text;
            if (!value) text = error ? error->message : "evaluation failed";
            logEvaluation(p->script, value != nullptr, text);
            if (p->plugin.expired()) return;
            // finish needs no null test on this route, because it is set for each awaited load.
            p->finish(value != nullptr, text);
        },
        pending);
}

}  // namespace ltn
