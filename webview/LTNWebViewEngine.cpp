/*
 * Runs one WebKitWebView as a plugin: commands come in from the page, and scripts, loads and
 * notifications go out. pluginInitialize calls Impl::build, which makes the context, scheme
 * handler, content manager, settings and finally the view that takes them. Page messages are
 * checked against the committed address and then passed to the host as commands, while navigations
 * are put to the plugins before they proceed. A timer, an error page and a cap on reloads after
 * crashes deal with loads that go wrong. Until build has run, loads are dropped and a script with
 * a completion is answered with an error.
 */
#include "LTNWebViewEngine.hpp"

#include <webkit/webkit.h>

#include <deque>

#include "BridgeScripts.hpp"
#include "BuiltinPageScripts.hpp"
#include "ConsoleForwarder.hpp"
#include "LTNURLSchemeHandler.hpp"
#include "LTNWebViewUIDelegate.hpp"
#include "LTNWebViewProcessPoolFactory.hpp"
#include "WebPlatform.hpp"
#include "WebPlatformRules.hpp"
#include "bridge/LTNByteStore.hpp"
#include "bridge/LTNNotificationNames.hpp"
#include "bridge/LTNPluginHost.hpp"
#include "bridge/LTNPresenter.hpp"
#include "bridge/LTNSettings.hpp"
#include "platform/AppBundle.hpp"
#include "platform/Clock.hpp"
#include "platform/GObjectPtr.hpp"
#include "platform/GtkNativeView.hpp"
#include "platform/Log.hpp"
#include "platform/MainLoop.hpp"
#include "platform/SystemOpener.hpp"
#include "platform/Url.hpp"

namespace ltn {
namespace fs = std::filesystem;

namespace {
constexpr const char* kAssetsScript = "window.LTN_ASSETS_URL = %@;";
constexpr const char* kMediaTypesInvalid =
    "Invalid \"MediaTypesRequiringUserActionForPlayback\" was detected. Fallback to default value of \"all\" types.";
constexpr const char* kUnableToLoad =
    "<!doctype html><title>Error</title><div style='font-size:2em'>   <p>The WebView engine '%@' is unable to load "
    "the request: %@</p>   <p>Most likely the cause of the error is that the loading of file urls is not supported "
    "in iOS %@.</p></div>";
constexpr const char* kLoadFailed = "Failed to load webpage with error: %@";
constexpr const char* kWillReload = "LTNWebViewEngine will reload WKWebView if required on resume";
constexpr const char* kUsing = "Using WKWebView";
constexpr const char* kReloading = "LTNWebViewEngine reloading!";
constexpr const char* kMessageDropped = "Dropped a bridge message: the page at '%@' is not allowed to use the bridge.";

LTNNavigationType navigationTypeOf(WebKitNavigationType type) {
    switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return LTNNavigationType::LinkActivated;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED: return LTNNavigationType::FormSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return LTNNavigationType::BackForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD: return LTNNavigationType::Reload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return LTNNavigationType::FormResubmitted;
    default: return LTNNavigationType::Other;
    }
}

std::string withoutQuery(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

// Keeps a completion alive across an asynchronous WebKit call.
struct PendingEvaluation {
    LTNScriptCompletion completion;
};
}  // namespace

// Members are destroyed in reverse order of declaration, so the UI delegate and the platform have
// to stay declared after the view they were given. The destructor body runs before any of that.
struct LTNWebViewEngine::Impl {
    LTNWebViewEngine& owner;
    LTNRect frame;
    LTNEngineOrigin origin;
    GObjectPtr<WebKitWebContext> context;
    GObjectPtr<WebKitUserContentManager> contentManager;
    GObjectPtr<WebKitSettings> settings;
    GObjectPtr<WebKitWebView> view;
    std::unique_ptr<LTNWebViewUIDelegate> uiDelegate;
    std::unique_ptr<WebPlatform> platform;  // goes before the view it serves
    // One object for the evaluations that have a completion. It is cancelled in dispose and in the
    // destructor and not renewed, so an evaluation started after dispose ends as cancelled and its
    // completion does not run.
    GObjectPtr<GCancellable> cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
    SignalScope signals;  // on the view and the content manager
    std::unique_ptr<LTNURLSchemeHandler> schemeHandler;
    // Set by onLoadFailed and cleared when the next load starts; WEBKIT_LOAD_FINISHED reads it to
    // tell a real page load from a failed one.
    bool loadFailed = false;
    // The page whose scripts talk to the bridge: the view's own address moves
    // to a URL the host loads before the policy has decided on it.
    std::string committedURI;
    // The running load timer, or 0 when none is pending.
    std::uint32_t loadTimeout = 0;
    // Times of the reloads made after crashes, oldest first; processTerminated drops entries older
    // than 60 seconds.
    std::deque<double> crashReloads;
    Subscription foregroundSubscription;
    // Remembers a showInspector call that came before the view existed, for build() to carry out.
    bool inspectorRequested = false;
    // The last page URL found to be of the application's own origin, and the
    // web root it was judged against: later script messages from it compare
    // the URL instead of parsing it (or, for files, asking the disk) again.
    std::string ownPage;
    fs::path ownPageRoot;

    // The engine is still being constructed when this runs, so only the reference is kept; nothing
    // may be called on it here.
    explicit Impl(LTNWebViewEngine& o, const LTNRect& f) : owner(o), frame(f) {}
    ~Impl() {
        // Pending evaluations are cancelled so that no completion runs for an engine that is gone,
        // and the timer and the signal handlers are removed because they carry a pointer to this
        // object.
        g_cancellable_cancel(cancellable.get());
        MainLoop::cancel(loadTimeout);
        uiDelegate.reset();  // with it the handlers on its windows
        signals.disconnectAll();
    }

    // Dereferences without a check. The paths that start from a WebKit signal test
    // owner.viewController() before they get here, and a new one has to do the same.
    LTNPluginHost& host() const { return *owner.viewController(); }
    const fs::path& webRoot() const { return host().roots().webRoot; }

    void build();
    void applySettings(const LTNSettings& prefs);
    void addUserScripts();
    void loadURL(const std::string& url, double timeoutSeconds);
    void armTimeout(double seconds);

    // Signals.
    static void onScriptMessage(WebKitUserContentManager*, JSCValue* value, gpointer self);
    static void onConsoleMessage(WebKitUserContentManager*, JSCValue* value, gpointer self);
    static void onFocusMessage(WebKitUserContentManager*, JSCValue* value, gpointer self);
    static void onStopScrollMessage(WebKitUserContentManager*, JSCValue*, gpointer self);
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent event, const char* uri, GError* error, gpointer self);
    static void onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);

    void receiveScriptMessage(JSCValue* value);
    bool admitsScriptMessagesFrom(std::string_view page);
    void receiveConsoleMessage(JSCValue* value);
    bool decidePolicy(WebKitWebView* requester, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    void loadFailedWith(const std::string& failingURL, const GError* error);
    void processTerminated();
    void onAppWillEnterForeground();
    bool shouldReloadWebView() const;
};

// The plugin base starts without an engine because this object is the engine, and it enters itself
// right after. The web view is not made until pluginInitialize.
LTNWebViewEngine::LTNWebViewEngine(const LTNRect& frame) : LTNPlugin(nullptr), impl_(std::make_unique<Impl>(*this, frame)) {
    setWebViewEngine(this);
    addAction("allowsBackForwardNavigationGestures", &LTNWebViewEngine::allowsBackForwardNavigationGestures);
}

LTNWebViewEngine::~LTNWebViewEngine() = default;

const LTNEngineOrigin& LTNWebViewEngine::origin() const { return impl_->origin; }

void LTNWebViewEngine::pluginInitialize() { impl_->build(); }

// Ends what could still call into the engine: waiting completions are cancelled, and the
// foreground observer, which would reload the page, is removed. The view itself stays until
// destruction.
void LTNWebViewEngine::dispose() {
    g_cancellable_cancel(impl_->cancellable.get());
    impl_->foregroundSubscription.cancel();
    LTNPlugin::dispose();
}

// The order matters. The origin decides which scheme is registered and which scripts are added,
// and the context, content manager and session can be given to a web view only at construction, so
// they have to be complete before it is made.
void LTNWebViewEngine::Impl::build() {
    const LTNSettings& prefs = host().settings();
    origin = owner.makeOrigin(prefs);
    // A derived engine can keep its scheme from being entered in the host by answering false from
    // setsAppScheme.
    if (!origin.fileMode && owner.setsAppScheme()) host().setAppScheme(origin.scheme);

    context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new());
    WebPlatform::prepareContext(context.get(), prefs);
    // The registration below stores this raw pointer and has no destroy notify, so the handler
    // must stay the same object for as long as requests can arrive.
    schemeHandler = std::make_unique<LTNURLSchemeHandler>(host(), origin);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
    if (!origin.fileMode) {
        webkit_web_context_register_uri_scheme(
            context.get(), origin.scheme.c_str(),
            [](WebKitURISchemeRequest* request, gpointer handler) {
                static_cast<LTNURLSchemeHandler*>(handler)->startURLSchemeTask(request);
            },
            schemeHandler.get(), nullptr);
        webkit_security_manager_register_uri_scheme_as_secure(security, origin.scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, origin.scheme.c_str());
    } else {
        // Pages loaded from files fetch the bytes of results from a scheme of their own.
        webkit_web_context_register_uri_scheme(
            context.get(), kByteReferenceScheme,
            [](WebKitURISchemeRequest* request, gpointer handler) {
                static_cast<LTNURLSchemeHandler*>(handler)->startByteReferenceTask(request);
            },
            schemeHandler.get(), nullptr);
        // For a page loaded from a file, a fetch from this scheme is cross-origin, so the scheme
        // has to be enabled for CORS before WebKit lets such a request through.
        webkit_security_manager_register_uri_scheme_as_secure(security, kByteReferenceScheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kByteReferenceScheme);
    }
    // References depend on the origin, so the store gets its base once the handler knows it and
    // before a page can send a command.
    host().byteStore().setBaseURL(schemeHandler->byteReferenceBase());

    contentManager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    // The handler exists only in the bridge world. Page code does not see it directly; its
    // messages pass through the shim in the page's world and the relay script, both added in
    // addUserScripts.
    webkit_user_content_manager_register_script_message_handler(contentManager.get(), kBridgeHandlerName,
                                                                kBridgeWorldName);
    // The part after "::" has to equal the registered handler name, or the signal does not reach
    // this callback. The same holds for the three connections below.
    signals.connect(contentManager.get(), "script-message-received::lanthorn", G_CALLBACK(onScriptMessage), this);
    // addUserScripts adds the console scripts under this same condition; the two must change
    // together, or one side is left without its partner.
    if (host().developerOptions().console) {
        webkit_user_content_manager_register_script_message_handler(contentManager.get(), kConsoleHandlerName,
                                                                    kBridgeWorldName);
        signals.connect(contentManager.get(), "script-message-received::lanthornConsole", G_CALLBACK(onConsoleMessage),
                        this);
    }
    webkit_user_content_manager_register_script_message_handler(contentManager.get(), kFocusHandlerName,
                                                                kBridgeWorldName);
    signals.connect(contentManager.get(), "script-message-received::lanthornFocus", G_CALLBACK(onFocusMessage), this);
    // The same answer selects the shim variant and the stop-scroll relay in addUserScripts.
    if (owner.takesStopScroll()) {
        webkit_user_content_manager_register_script_message_handler(contentManager.get(), kStopScrollHandlerName,
                                                                    kBridgeWorldName);
        signals.connect(contentManager.get(), "script-message-received::stopScroll", G_CALLBACK(onStopScrollMessage),
                        this);
    }
    // Done before the view exists, so the first document already gets the scripts.
    addUserScripts();

    settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
    applySettings(prefs);

    WebKitNetworkSession* session =
        LTNWebViewProcessPoolFactory::sharedFactory().sharedNetworkSession(host().appPaths());
    // A new GTK widget carries a floating reference, unlike the other objects created here, so it
    // is retained rather than adopted.
    view = GObjectPtr<WebKitWebView>::retain(WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "network-session", session,
                     "user-content-manager", contentManager.get(), "settings", settings.get(), nullptr)));
    signals.connect(view.get(), "decide-policy", G_CALLBACK(onDecidePolicy), this);
    signals.connect(view.get(), "load-changed", G_CALLBACK(onLoadChanged), this);
    signals.connect(view.get(), "load-failed", G_CALLBACK(onLoadFailed), this);
    signals.connect(view.get(), "web-process-terminated", G_CALLBACK(onProcessTerminated), this);
    uiDelegate = std::make_unique<LTNWebViewUIDelegate>(
        view.get(), host().bundle().displayName(), prefs.lanthornBoolSettingForKey("AllowNewWindows", false),
        host().presenter(),
        [this](WebKitWebView* window, SignalScope& signals) {
            // Extra windows get the same policy handler, so their navigations are put to the
            // plugins too. The scope used is the one passed in, not the member of the same name,
            // so these handlers go when the delegate goes.
            signals.connect(window, "decide-policy", G_CALLBACK(onDecidePolicy), this);
        },
        [this](const std::string& url) {
            if (!owner.viewController()) return false;
            LTNNavigationRequest nav;
            nav.url = url;
            nav.mainDocumentURL = url;
            // Only a plain Allow counts as yes. A verdict that cancels and reports the opened URL
            // is a no here, and no notification is posted.
            return decideNavigation(host().plugins(), nav, LTNNavigationType::Other, origin) == LTNNavigationVerdict::Allow;
        });
    platform = std::make_unique<WebPlatform>(host(), view.get(), context.get(), settings.get(), origin.assetsURL);
    // Carries out a request that showInspector had to put off; the view and its settings now
    // exist.
    if (inspectorRequested) owner.showInspector();

    logDetail(kWillReload);
    // The callback holds a plain pointer to this object, which is why dispose cancels the
    // subscription.
    foregroundSubscription = NotificationCenter::shared().addObserver(
        LTNAppWillEnterForegroundNotification, nullptr, [this](const Notification&) { onAppWillEnterForeground(); });
    logDetail(owner.usingLine());
}

const char* LTNWebViewEngine::reloadingLine() const { return kReloading; }
const char* LTNWebViewEngine::usingLine() const { return kUsing; }

// Does nothing before build() has made the handler, so a derived engine calls it after the base
// pluginInitialize. It changes only what the handler serves: Impl::webRoot(), used in the origin
// checks, still reads the host's roots.
void LTNWebViewEngine::setServedWebRoot(std::optional<fs::path> root) {
    if (impl_->schemeHandler) impl_->schemeHandler->setWebRoot(std::move(root));
}

void LTNWebViewEngine::loadURL(const std::string& url, double timeoutSeconds) { impl_->loadURL(url, timeoutSeconds); }

void LTNWebViewEngine::Impl::addUserScripts() {
    // Scripts run in the top frame only, before the document's own scripts. A null world means the
    // page's own world, where they share globals with the page.
    auto add = [&](const char* source, const char* world) {
        WebKitUserScript* script =
            world ? webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
                  : webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(contentManager.get(), script);
        // The content manager keeps its own reference, so the one from creation is given up here.
        webkit_user_script_unref(script);
    };
    add(pageShimScript(owner.takesStopScroll()).c_str(), nullptr);
    add(kRelayScript, kBridgeWorldName);
    if (owner.takesStopScroll()) add(kStopScrollRelayScript, kBridgeWorldName);
    add(kDecidedPermissionScript, nullptr);
    // User scripts run in whatever page the top frame shows, so the statement is wrapped in a test
    // of location.origin and takes effect on the application's own pages only.
    if (!origin.fileMode && crossOriginIsolatedPreference(host().settings())) {
        const std::string isolated =
            fmt("if (location.origin === %@) %@", jsStringLiteral(origin.assetsURL), kCrossOriginIsolatedStatement);
        add(isolated.c_str(), nullptr);
    }
    if (!origin.fileMode && !origin.assetsURL.empty())
        add(fmt(kOwnFileDownloadScript, jsStringLiteral(origin.assetsURL)).c_str(), kBridgeWorldName);
    add(kFocusScript, kBridgeWorldName);
    if (host().developerOptions().console) {
        add(kConsolePageScript, nullptr);
        add(kConsoleRelayScript, kBridgeWorldName);
    }
    if (!origin.assetsURL.empty()) add(fmt(kAssetsScript, jsStringLiteral(origin.assetsURL)).c_str(), nullptr);
    if (origin.fileMode) {
        const std::string fallback = fileModePageScriptFallback(host().roots().webRoot);
        if (!fallback.empty()) add(fallback.c_str(), nullptr);
    }
    // Added last, so a derived engine's scripts come after the shim and window.LTN_ASSETS_URL.
    for (const std::string& extra : owner.extraPageScripts()) add(extra.c_str(), nullptr);
}

// Needs the origin to be settled, since file mode changes one of the settings, and runs before the
// view is created with them.
void LTNWebViewEngine::Impl::applySettings(const LTNSettings& prefs) {
    WebKitSettings* s = settings.get();
    webkit_settings_set_media_playback_allows_inline(s, prefs.lanthornBoolSettingForKey("AllowInlineMediaPlayback", false));
    // An absent preference becomes the empty string and ends in the last branch, where playback
    // asks for a gesture just as with "all".
    const std::string mediaTypes = prefs.stringSettingForKey("MediaTypesRequiringUserActionForPlayback").value_or("");
    if (mediaTypes == "none") {
        webkit_settings_set_media_playback_requires_user_gesture(s, FALSE);
    } else if (mediaTypes == "audio" || mediaTypes == "video" || mediaTypes == "all") {
        // WebKitGTK cannot tell audio from video here: any listed type asks for a gesture.
        webkit_settings_set_media_playback_requires_user_gesture(s, TRUE);
    } else {
        // An absent preference is no mistake: the default says nothing unless asked.
        if (mediaTypes.empty()) logDetail(kMediaTypesInvalid);
        else logLine(kMediaTypesInvalid);
        webkit_settings_set_media_playback_requires_user_gesture(s, TRUE);
    }
    // OverrideUserAgent wins, and AppendUserAgent is looked at only without it. Appending "App/1"
    // to WebKit's agent gives that agent, a space and "App/1".
    if (auto override = prefs.stringSettingForKey("OverrideUserAgent")) {
        webkit_settings_set_user_agent(s, override->c_str());
    } else if (auto append = prefs.stringSettingForKey("AppendUserAgent")) {
        const std::string agent = fmt("%@ %@", webkit_settings_get_user_agent(s), *append);
        webkit_settings_set_user_agent(s, agent.c_str());
    }
    if (prefs.lanthornBoolSettingForKey("InspectableWebview", false)) webkit_settings_set_enable_developer_extras(s, TRUE);
    const double minimumFont = prefs.lanthornFloatSettingForKey("MinimumFontSize", 0);
    // Zero, a negative number or an absent preference leaves WebKit's own minimum. The cast drops
    // the fraction, so 12.7 becomes 12.
    if (minimumFont > 0) webkit_settings_set_minimum_font_size(s, static_cast<guint32>(minimumFont));
    webkit_settings_set_enable_back_forward_navigation_gestures(
        s, prefs.lanthornBoolSettingForKey("AllowBackForwardNavigationGestures", false));
    // Windows the application asked for open from its scripts too.
    webkit_settings_set_javascript_can_open_windows_automatically(
        s, prefs.lanthornBoolSettingForKey("AllowNewWindows", false));
    if (origin.fileMode) {
        // Pages loaded from files fetch their own scripts and data from files.
        webkit_settings_set_allow_file_access_from_file_urls(s, TRUE);
    }
}

// Replaces a timer that is still running, so only the newest load is timed. Zero or less just
// clears it; 1.5 seconds becomes 1500 milliseconds.
void LTNWebViewEngine::Impl::armTimeout(double seconds) {
    MainLoop::cancel(loadTimeout);
    loadTimeout = 0;
    if (seconds <= 0) return;
    // The weak reference is tested before any member is touched, because the callback holds only a
    // plain pointer to this object.
    loadTimeout = MainLoop::postAfter(static_cast<unsigned>(seconds * 1000), [this, alive = std::weak_ptr<LTNPlugin>(owner.weak_from_this())] {
        if (alive.expired()) return;
        loadTimeout = 0;
        if (view && webkit_web_view_is_loading(view.get())) webkit_web_view_stop_loading(view.get());
    });
}

void LTNWebViewEngine::Impl::loadURL(const std::string& url, double timeoutSeconds) {
    if (!view) return;
    // A file URL is translated to the engine's scheme unless the engine itself runs on files;
    // other URLs pass unchanged.
    const std::string target = isFileURL(url) && !origin.fileMode ? rewriteFileURL(url, origin, host().roots()) : url;
    // WEBKIT_LOAD_COMMITTED clears the timer, so it limits the wait until the page starts to
    // arrive and not the time the whole page takes.
    armTimeout(timeoutSeconds);
    webkit_web_view_load_uri(view.get(), target.c_str());
}

void LTNWebViewEngine::loadRequest(const LTNURLRequest& request) {
    if (!canLoadRequest(request)) {
        loadHTMLString(fmt(kUnableToLoad, className(), request.url, "11.0"), std::nullopt);
        return;
    }
    impl_->loadURL(request.url, request.timeoutSeconds);
}

void LTNWebViewEngine::loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL) {
    if (!impl_->view) return;
    webkit_web_view_load_html(impl_->view.get(), html.c_str(), baseURL ? baseURL->c_str() : nullptr);
}

// There are three ways through: without a view the completion gets an error, without a completion
// the script is sent and forgotten, and otherwise the completion travels with the call and
// receives the result.
void LTNWebViewEngine::evaluateJavaScript(const std::string& script, LTNScriptCompletion completion) {
    if (!impl_->view) {
        // Posted instead of called, so the completion does not run inside this call, just as with
        // a real evaluation.
        if (completion) MainLoop::post([completion] { completion({LTNScriptResult::Kind::Error, "no web view"}); });
        return;
    }
    // Nobody waits for the value: WebKit then need not send it back.
    if (!completion) {
        // No cancellable is passed either, so dispose does not call back a script sent this way.
        webkit_web_view_evaluate_javascript(impl_->view.get(), script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
        return;
    }
    // Ownership goes to the callback below, whose unique_ptr frees the object on each way out,
    // including the cancelled one.
    auto* pending = new PendingEvaluation{std::move(completion)};
    webkit_web_view_evaluate_javascript(
        impl_->view.get(), script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
        impl_->cancellable.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<PendingEvaluation> p(static_cast<PendingEvaluation*>(data));
            GError* error = nullptr;
            // Has to come before the test for cancellation, since it is what delivers the error. A
            // cancelled call yields no value, so the early return leaves nothing to release.
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            GErrorPtr errorGuard(error);
            // A cancelled evaluation belongs to an engine that is gone.
            if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
            LTNScriptResult r;
            if (!value) {
                r.kind = LTNScriptResult::Kind::Error;
                r.text = error ? error->message : "evaluation failed";
            } else {
                // Only a string is handed on as text. A number, an object or undefined leaves the
                // result as it was default-constructed, without marking it as an error.
                if (jsc_value_is_string(value)) {
                    GCharPtr text(jsc_value_to_string(value));
                    r.kind = LTNScriptResult::Kind::String;
                    r.text = text ? text.get() : "";
                }
                g_object_unref(value);
            }
            if (p->completion) p->completion(r);
        },
        pending);
}

// Reports the view's own address, which can run ahead of committedURI while a load is being
// decided; empty without a view or a page.
std::string LTNWebViewEngine::URL() const {
    const char* uri = impl_->view ? webkit_web_view_get_uri(impl_->view.get()) : nullptr;
    return uri ? uri : "";
}

bool LTNWebViewEngine::canLoadRequest(const LTNURLRequest&) const {
    // WebKitGTK loads file URLs without a read-access grant.
    return true;
}

void LTNWebViewEngine::updateWithInfo(const Value& info) {
    if (auto prefs = info.find("kLTNWebViewEngineWebViewPreferences"); prefs != info.end() && prefs->is_object()) {
        LTNSettings s;
        // The values go into temporary settings so that they are read with the same conversions as
        // the preferences at start. A key missing from the object is not kept at its present
        // value: the font minimum becomes 0 and the gestures are turned off.
        for (auto it = prefs->begin(); it != prefs->end(); ++it) s.setLanthornSetting(it.value(), it.key());
        if (impl_->settings) {
            webkit_settings_set_minimum_font_size(impl_->settings.get(),
                                                  static_cast<guint32>(s.lanthornFloatSettingForKey("MinimumFontSize", 0)));
            webkit_settings_set_enable_back_forward_navigation_gestures(
                impl_->settings.get(), s.lanthornBoolSettingForKey("AllowBackForwardNavigationGestures", false));
        }
    }
}

NativeView* LTNWebViewEngine::engineWebView() const {
    return impl_->view ? nativeView(GTK_WIDGET(impl_->view.get())) : nullptr;
}

void LTNWebViewEngine::allowsBackForwardNavigationGestures(const CommandPtr& command) {
    const Value* v = command->argumentPtr(0);
    // A missing argument, or one that is not of the number kind, turns the gestures off.
    const bool allow = v && isKind(*v, ValueKind::Number) && boolValue(*v);
    if (impl_->settings) webkit_settings_set_enable_back_forward_navigation_gestures(impl_->settings.get(), allow);
}

void LTNWebViewEngine::showInspector() {
    if (!impl_->view) {
        impl_->inspectorRequested = true;
        return;
    }
    // The inspector needs the developer extras, so they are switched on here whatever
    // InspectableWebview says.
    webkit_settings_set_enable_developer_extras(impl_->settings.get(), TRUE);
    webkit_web_inspector_show(webkit_web_view_get_inspector(impl_->view.get()));
}

// ---- script messages --------------------------------------------------------

void LTNWebViewEngine::Impl::onScriptMessage(WebKitUserContentManager*, JSCValue* value, gpointer self) {
    static_cast<Impl*>(self)->receiveScriptMessage(value);
}

void LTNWebViewEngine::Impl::receiveScriptMessage(JSCValue* value) {
    if (!owner.viewController()) return;
    const char* uri = view ? webkit_web_view_get_uri(view.get()) : nullptr;
    // The committed address is the one that counts; the view's address stands in only before the
    // first commit.
    const std::string_view page =
        !committedURI.empty() ? std::string_view(committedURI) : uri ? std::string_view(uri) : std::string_view();
    if (!admitsScriptMessagesFrom(page)) {
        // The query and fragment are kept out of the log.
        logf(kMessageDropped, withoutQuery(std::string(page)));
        return;
    }
    // The page's shim sends each command as JSON text.
    GCharPtr json(jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0));
    // Some values, such as undefined, have no JSON form and give null here.
    if (!json) {
        logLine("ERROR: malformed command (not representable as JSON); dropped.");
        return;
    }
    JsonParseResult parsed = parseJson(json.get());
    if (!parsed.value) {
        logf("ERROR: malformed command (%@); dropped.", parsed.error);
        return;
    }
    host().executeCommand(std::move(*parsed.value));
}

// Tries the remembered page first, then the origin, then the plugins. Only a yes from the origin
// check is remembered; a page that a plugin admits is asked about again for each message.
bool LTNWebViewEngine::Impl::admitsScriptMessagesFrom(std::string_view page) {
    // Only the application's own pages (or pages the navigation list admits)
    // may drive the plugins.
    // A file-mode verdict depends on a web root that can be replaced.
    if (!page.empty() && page == ownPage && (!origin.fileMode || webRoot() == ownPageRoot)) return true;
    const std::string url(page);
    if (isOwnOrigin(url, origin, webRoot())) {
        ownPage = url;
        ownPageRoot = webRoot();
        return true;
    }
    // The first explicit yes is enough. A plugin that answers no, or gives no answer, does not end
    // the search.
    for (const auto& plugin : host().plugins()) {
        if (auto answer = plugin->navigationAllowed(url); answer && *answer) return true;
    }
    return false;
}

void LTNWebViewEngine::Impl::onConsoleMessage(WebKitUserContentManager*, JSCValue* value, gpointer self) {
    static_cast<Impl*>(self)->receiveConsoleMessage(value);
}

void LTNWebViewEngine::Impl::receiveConsoleMessage(JSCValue* value) {
    if (!owner.viewController() || !jsc_value_is_string(value)) return;
    GCharPtr json(jsc_value_to_string(value));
    auto message = json ? parseConsoleMessage(json.get()) : std::nullopt;
    if (!message) return;
    // In file mode no page is marked as the application's own, whatever its path.
    const bool appPage = !origin.fileMode && isOwnOrigin(owner.URL(), origin, webRoot());
    logAlways(consoleLine(*message, appPage));
}

void LTNWebViewEngine::Impl::onFocusMessage(WebKitUserContentManager*, JSCValue* value, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    // Anything but a boolean is ignored, so observers of the notification get a plain true or
    // false.
    if (!jsc_value_is_boolean(value)) return;
    NotificationCenter::shared().post(LTNEditableFocusNotification, impl->owner.engineWebView(),
                                      static_cast<bool>(jsc_value_to_boolean(value)));
}

void LTNWebViewEngine::Impl::onStopScrollMessage(WebKitUserContentManager*, JSCValue*, gpointer self) {
    static_cast<Impl*>(self)->owner.stopScroll();
}

// ---- navigation ---------------------------------------------------------------

gboolean LTNWebViewEngine::Impl::onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                                WebKitPolicyDecisionType type, gpointer self) {
    return static_cast<Impl*>(self)->decidePolicy(view, decision, type) ? TRUE : FALSE;
}

// True tells WebKit that the decision has been made here; false leaves it to WebKit's default, as
// for the response decisions turned away first. Each path that returns true must have used or
// ignored the decision.
bool LTNWebViewEngine::Impl::decidePolicy(WebKitWebView* requester, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return false;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const std::string url = webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
    // Empty documents (HTML the engine shows itself) need no plugin's consent.
    if (url.rfind("about:", 0) == 0 || !owner.viewController()) {
        webkit_policy_decision_use(decision);
        return true;
    }
    // What a download link of the page's own blobs and data points at.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && isPageMadeURL(url, origin.assetsURL)) {
        // Limited to navigations in place: a new window for such a URL is still put to the
        // plugins.
        webkit_policy_decision_use(decision);
        return true;
    }
    LTNNavigationRequest nav;
    nav.url = url;
    // WebKitGTK does not say which frame navigates; script-started loads are
    // treated as top-level ones.
    nav.mainDocumentURL = url;
    nav.userGesture = webkit_navigation_action_is_user_gesture(action);
    const LTNNavigationType navType = navigationTypeOf(webkit_navigation_action_get_navigation_type(action));

    switch (decideNavigation(host().plugins(), nav, navType, origin)) {
    case LTNNavigationVerdict::Allow:
        // Asked only after Allow, so a tel: link that the navigation rules refuse does not reach
        // the desktop. The decision is ignored because WebKit itself is not to load such a URL.
        if (owner.opensInSystem(url)) {
            webkit_policy_decision_ignore(decision);
            SystemOpener::open(url);
            return true;
        }
        WebPlatform::willNavigate(host().settings(), isOwnOrigin(url, origin, webRoot()));
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            // WebKit's own request is dropped in both cases, since the delegate opens the window
            // itself. Without new windows the URL loads in the engine's main view, even if another
            // window asked, and that load comes through this method again as an ordinary
            // navigation.
            webkit_policy_decision_ignore(decision);
            if (uiDelegate && uiDelegate->allowNewWindows()) uiDelegate->openWindow(requester, url);
            else loadURL(url, 0);  // no second window: the page opens in place
        } else {
            webkit_policy_decision_use(decision);
        }
        return true;
    case LTNNavigationVerdict::Cancel: webkit_policy_decision_ignore(decision); return true;
    case LTNNavigationVerdict::CancelAndReportOpenedURL:
        webkit_policy_decision_ignore(decision);
        NotificationCenter::shared().post(LTNPluginHandleOpenURLNotification, owner.engineWebView(), url);
        return true;
    }
    // Reached only if the verdict is none of the three listed values; WebKit then decides.
    return false;
}

// ---- page events ----------------------------------------------------------------

void LTNWebViewEngine::Impl::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    NativeView* sender = impl->owner.engineWebView();
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        impl->loadFailed = false;
        // Sent when a load starts, before the new document is committed, so plugins hear of the
        // reset before that document can send commands.
        NotificationCenter::shared().post(LTNPluginResetNotification, sender);
        break;
    case WEBKIT_LOAD_COMMITTED: {
        MainLoop::cancel(impl->loadTimeout);
        impl->loadTimeout = 0;
        const char* uri = webkit_web_view_get_uri(impl->view.get());
        // From here on messages come from the new document. Changing the address earlier would
        // judge messages of the page still showing by the address of the next one.
        impl->committedURI = uri ? uri : "";
        break;
    }
    case WEBKIT_LOAD_FINISHED:
        // WebKitGTK also finishes failed loads; those are no page loads.
        if (!impl->loadFailed) NotificationCenter::shared().post(LTNPageDidLoadNotification, sender);
        break;
    default: break;
    }
}

// TRUE is returned on each path, which keeps WebKit from showing an error page of its own.
gboolean LTNWebViewEngine::Impl::onLoadFailed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error,
                                              gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    // Set before the tests below, so a load that was merely replaced does not count as a page load
    // either when WebKit finishes it.
    impl->loadFailed = true;
    // A load replaced by a newer navigation is no failure.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
        return TRUE;
    impl->loadFailedWith(uri ? uri : "", error);
    return TRUE;
}

// The message is logged in any case; an error page follows only if there is a host and it names
// one. That page receives the message in its "error" query parameter.
void LTNWebViewEngine::Impl::loadFailedWith(const std::string& failingURL, const GError* error) {
    const std::string message = fmt(kLoadFailed, error ? error->message : "unknown error");
    logLine(message);
    if (!owner.viewController()) return;
    auto errorURL = host().errorURL();
    if (!errorURL) return;
    std::string errorPage = *errorURL;
    if (isFileURL(errorPage) && !origin.fileMode) errorPage = rewriteFileURL(errorPage, origin, host().roots());
    if (withoutQuery(failingURL) == withoutQuery(errorPage)) {
        // The error page itself failed: show the message instead of looping.
        owner.loadHTMLString("<html><body> " + htmlEscape(message) + " </body></html>", std::nullopt);
        return;
    }
    // Percent-encoding keeps characters such as & and # in the message from ending the parameter
    // early.
    if (auto target = resolveURL(errorPage, "?error=" + percentEncodeQueryComponent(message))) {
        logLine(*target);
        webkit_web_view_load_uri(view.get(), target->c_str());
    }
}

void LTNWebViewEngine::Impl::onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
    static_cast<Impl*>(self)->processTerminated();
}

// Counts reloads over a sliding 60 seconds. With a limit of n, n crashes in that span each lead to
// a reload and the next one shows the message instead.
void LTNWebViewEngine::Impl::processTerminated() {
    const double now = Clock::now();
    while (!crashReloads.empty() && now - crashReloads.front() > 60) crashReloads.pop_front();
    if (static_cast<int>(crashReloads.size()) >= kMaxCrashReloadsPerMinute) {
        // A page that keeps crashing the web process must not reload for ever.
        logLine("The web content process keeps ending; not reloading again.");
        owner.loadHTMLString("<html><body> The page stopped working. </body></html>", std::nullopt);
        return;
    }
    // Only reloads that are really made are recorded, so after a pause the old entries expire and
    // a later crash can reload again.
    crashReloads.push_back(now);
    webkit_web_view_reload(view.get());
}

// An address that is missing, empty or about:blank counts as a lost page. The engine's own message
// pages are loaded without a base URL, so their address is about:blank and they count too.
bool LTNWebViewEngine::Impl::shouldReloadWebView() const {
    const char* uri = view ? webkit_web_view_get_uri(view.get()) : nullptr;
    return !uri || std::string(uri) == "about:blank" || std::string(uri).empty();
}

void LTNWebViewEngine::Impl::onAppWillEnterForeground() {
    if (!shouldReloadWebView()) return;
    logLine(owner.reloadingLine());
    // The observer is registered at the end of build(), after the view was made, so the view is
    // set when this runs.
    webkit_web_view_reload(view.get());
}

}  // namespace ltn
