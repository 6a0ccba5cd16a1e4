/*
 * Builds and runs the in-app browser window: a web view with a toolbar, an address line and a
 * spinner, shown on screen by a presenter. Navigations reach decide(), where the delegate allows
 * or refuses them; load signals then update the widgets and are passed on to the delegate. The URL
 * fields and flags in Impl carry the state from one signal to the next. Closing takes two steps, a
 * request and a finish, because a presented window must leave the screen before the delegate hears
 * of it.
 */
#include "InAppBrowserWindow.hpp"

#include <webkit/webkit.h>

#include "BrowserToolbar.hpp"
#include "bridge/LTNPresenter.hpp"
#include "platform/Format.hpp"
#include "platform/GObjectPtr.hpp"
#include "platform/GtkNativeView.hpp"
#include "platform/LifeToken.hpp"
#include "platform/Log.hpp"
#include "platform/MainLoop.hpp"
#include "platform/SignalScope.hpp"

namespace ltn {
namespace {
// The signal detail in build() spells this name out again; the two must stay the same or script
// messages do not arrive.
constexpr const char* kHandlerName = "lanthorn_iab";
constexpr const char* kLoading = "Loading...";
constexpr const char* kLoadError = "Load Error";
constexpr const char* kBackTitle = "\u25C4";
constexpr const char* kForwardTitle = "\u25BA";
constexpr int kFixedSpace = 20;
// A script world of its own keeps the lookup apart from the page's globals, so functions the page
// has redefined do not affect it.
constexpr const char* kFrameLookupWorld = "lanthorn_iab_frames";
// How long a navigation may wait for the frame lookup before it is treated as top-level.
constexpr unsigned kFrameLookupTimeoutMs = 2000;

std::string cssColor(const RgbColor& c) { return fmt("rgb(%d,%d,%d)", c.red, c.green, c.blue); }

// Colours of one widget, from a provider of its own.
void styleWidget(GtkWidget* widget, const std::string& css) {
    // The widget's style context takes its own reference when the provider is added, so the one
    // created here is released at the end.
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css.c_str(), static_cast<gssize>(css.size()));
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(provider);
}
}  // namespace

// The state behind the window. Signal handlers receive a plain pointer to it, so they have to be
// disconnected before it goes away.
struct InAppBrowserWindow::Impl {
    InAppBrowserWindowConfig config;
    LTNPresenter& presenter;
    InAppBrowserWindowDelegate& delegate;

    GObjectPtr<WebKitWebContext> context;
    GObjectPtr<WebKitUserContentManager> contentManager;
    GObjectPtr<WebKitWebView> view;
    GObjectPtr<GtkWidget> root;  // the screen the presenter shows
    // The widgets from here to the spinner are borrowed pointers, kept alive by the tree under
    // root. The back and forward buttons are null when the options hide them.
    GtkWidget* body = nullptr;
    GtkWidget* toolbar = nullptr;
    GtkWidget* closeButton = nullptr;
    GtkWidget* backButton = nullptr;
    GtkWidget* forwardButton = nullptr;
    GtkWidget* addressLabel = nullptr;
    GtkWidget* spinner = nullptr;
    // The top-level URL last asked for. It is set before the delegate decides, so it can name a
    // page that was refused, and it is emptied when closing begins.
    std::string currentURL;
    // The URL of the top-level navigation last let through: what a load that
    // starts next loads. The view's own URI may still name the page being
    // left (a form POST) or nothing yet (the first load).
    std::string startingURL;
    // Set by onLoadFailed and reset when a load starts; the finish signal that follows a failure
    // reads it to stay silent.
    bool loadFailed = false;
    // True between the request to close and the end of it. It is how the dismissal callback tells
    // a close from a hide().
    bool exitPending = false;
    bool exitByUser = false;
    // Set once and not reset: a closed window cannot be shown again.
    bool closed = false;
    bool documentCommitted = false;  // the view has shown a page, so frames may navigate
    // Gives a waiting frame lookup a weak handle, so an answer that comes after the window is gone
    // finds null.
    LifeToken<Impl> life{this};
    SignalScope signals;  // on the view, its content manager and the buttons

    Impl(InAppBrowserWindowConfig c, LTNPresenter& p, InAppBrowserWindowDelegate& d)
        : config(std::move(c)), presenter(p), delegate(d) {}

    void build();
    WebKitSettings* buildSettings();
    void buildToolbar();
    void addShortcuts();
    void updateButtons();
    void placeToolbar(bool top);
    void requestClose(bool byUser);
    void finishClose();
    void decide(WebKitPolicyDecision* decision, WebKitURIRequest* request, const BrowserNavigation& nav);
    void findFrameThenDecide(WebKitPolicyDecision* decision, WebKitURIRequest* request, BrowserNavigation nav);
    std::string loadingURL() const;

    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer self);
    static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
    static void onScriptMessage(WebKitUserContentManager*, JSCValue* value, gpointer self);
};

// Returns a new reference that the caller must take over. An overriding user agent wins, and the
// appended text is then ignored.
WebKitSettings* InAppBrowserWindow::Impl::buildSettings() {
    WebKitSettings* s = webkit_settings_new();
    if (config.overrideUserAgent) {
        webkit_settings_set_user_agent(s, config.overrideUserAgent->c_str());
    } else if (config.appendUserAgent) {
        // The settings are new, so the agent read here is the engine's default, and the addition
        // follows it after a space.
        const std::string agent = fmt("%@ %@", webkit_settings_get_user_agent(s), *config.appendUserAgent);
        webkit_settings_set_user_agent(s, agent.c_str());
    }
    webkit_settings_set_media_playback_requires_user_gesture(s, config.options.mediaplaybackrequiresuseraction);
    webkit_settings_set_media_playback_allows_inline(s, TRUE);
    webkit_settings_set_enable_back_forward_navigation_gestures(s, FALSE);
    // Scripts may ask for windows without a click. Such requests still go through the policy
    // handler and end up in this same view.
    webkit_settings_set_javascript_can_open_windows_automatically(s, TRUE);
    return s;
}

// Creates the web view first, since the widgets are packed around it, and the toolbar before
// placeToolbar() puts it in position.
void InAppBrowserWindow::Impl::build() {
    const LTNInAppBrowserOptions& o = config.options;
    context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new());
    contentManager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    // The system view gets no message handler, so its pages have no channel to the delegate.
    // finishClose() tests the same condition before unregistering.
    if (!config.systemView) {
        webkit_user_content_manager_register_script_message_handler(contentManager.get(), kHandlerName, nullptr);
        signals.connect(contentManager.get(), "script-message-received::lanthorn_iab", G_CALLBACK(onScriptMessage),
                        this);
    }
    GObjectPtr<WebKitSettings> settings = GObjectPtr<WebKitSettings>::adopt(buildSettings());
    // The context, network session and content manager can be set only while the view is being
    // constructed, so they go in as properties here.
    view = GObjectPtr<WebKitWebView>::retain(WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "network-session", config.networkSession,
        "user-content-manager", contentManager.get(), "settings", settings.get(), nullptr)));
    GdkRGBA white{1, 1, 1, 1};
    webkit_web_view_set_background_color(view.get(), &white);
    gtk_widget_set_vexpand(GTK_WIDGET(view.get()), TRUE);
    gtk_widget_set_hexpand(GTK_WIDGET(view.get()), TRUE);
    signals.connect(view.get(), "decide-policy", G_CALLBACK(onDecidePolicy), this);
    signals.connect(view.get(), "load-changed", G_CALLBACK(onLoadChanged), this);
    signals.connect(view.get(), "load-failed", G_CALLBACK(onLoadFailed), this);
    presenter.answerScriptDialogs(nativeView(GTK_WIDGET(view.get())), config.dialogTitle);
    signals.connect(view.get(), "create", G_CALLBACK(onCreate), this);

    root = GObjectPtr<GtkWidget>::retain(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    gtk_widget_add_css_class(root.get(), "lanthorn-inappbrowser");
    gtk_widget_set_hexpand(root.get(), TRUE);
    gtk_widget_set_vexpand(root.get(), TRUE);

    body = gtk_overlay_new();
    gtk_overlay_set_child(GTK_OVERLAY(body), GTK_WIDGET(view.get()));
    spinner = gtk_spinner_new();
    gtk_widget_set_size_request(spinner, 20, 20);
    gtk_widget_set_halign(spinner, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(spinner, GTK_ALIGN_CENTER);
    gtk_widget_set_visible(spinner, FALSE);
    // The spinner lies over the page; without this, clicks on it would not reach the page below.
    gtk_widget_set_can_target(spinner, FALSE);
    gtk_overlay_add_overlay(GTK_OVERLAY(body), spinner);
    gtk_box_append(GTK_BOX(root.get()), body);

    addressLabel = gtk_label_new(kLoading);
    gtk_widget_set_name(addressLabel, "address");
    gtk_label_set_ellipsize(GTK_LABEL(addressLabel), PANGO_ELLIPSIZE_END);
    gtk_label_set_single_line_mode(GTK_LABEL(addressLabel), TRUE);
    gtk_label_set_xalign(GTK_LABEL(addressLabel), 0);
    // The address line ignores the pointer until Ctrl+L makes it selectable.
    gtk_widget_set_can_target(addressLabel, FALSE);
    styleWidget(addressLabel, "label { color: white; background-color: rgb(40,40,40); padding: 2px 5px; }");
    gtk_box_append(GTK_BOX(root.get()), addressLabel);

    buildToolbar();
    // The system view overrides the options: its toolbar is at the top, and both toolbar and
    // address line are visible even with location=no or toolbar=no.
    placeToolbar(config.systemView || o.toolbarAtTop());
    gtk_widget_set_visible(addressLabel, config.systemView || o.location);
    gtk_widget_set_visible(toolbar, config.systemView || o.toolbar);
    addShortcuts();
    updateButtons();
}

void InAppBrowserWindow::Impl::buildToolbar() {
    const LTNInAppBrowserOptions& o = config.options;
    toolbar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_name(toolbar, "toolbar");
    gtk_widget_add_css_class(toolbar, "toolbar");
    gtk_widget_set_size_request(toolbar, -1, 44);
    std::string barCss = "box { padding: 0 8px; ";
    // A given toolbarcolor wins over toolbartranslucent, which only picks between the two dark
    // defaults.
    if (o.toolbarcolor) barCss += "background-color: " + cssColor(colorFromHexString(*o.toolbarcolor)) + "; ";
    else barCss += o.toolbartranslucent ? "background-color: rgba(20,20,20,0.92); " : "background-color: rgb(20,20,20); ";
    styleWidget(toolbar, barCss + "}");

    closeButton = gtk_button_new_with_label("Done");
    // With swapped arguments the handler receives the Impl first and can ignore the button.
    signals.connect(closeButton, "clicked", G_CALLBACK(+[](Impl* self) { self->requestClose(true); }),
                    this, G_CONNECT_SWAPPED);
    styleWidget(closeButton, "button { color: " + cssColor(kDefaultCloseButtonColor) + "; }");
    backButton = gtk_button_new_with_label(kBackTitle);
    forwardButton = gtk_button_new_with_label(kForwardTitle);
    gtk_widget_set_tooltip_text(backButton, "Back (Alt+Left)");
    gtk_widget_set_tooltip_text(forwardButton, "Forward (Alt+Right)");
    signals.connect(backButton, "clicked", G_CALLBACK(+[](Impl* self) { webkit_web_view_go_back(self->view.get()); }),
                    this, G_CONNECT_SWAPPED);
    signals.connect(forwardButton, "clicked", G_CALLBACK(+[](Impl* self) { webkit_web_view_go_forward(self->view.get()); }),
                    this, G_CONNECT_SWAPPED);
    const std::string navCss = "button { color: " +
                               (o.navigationbuttoncolor ? cssColor(colorFromHexString(*o.navigationbuttoncolor)) : "white") +
                               "; } button:disabled { opacity: 0.4; }";
    styleWidget(backButton, navCss);
    styleWidget(forwardButton, navCss);
    for (GtkWidget* b : {closeButton, backButton, forwardButton}) gtk_button_set_has_frame(GTK_BUTTON(b), FALSE);

    // In the system view neither hidden navigation nor the left-to-right order applies, so the
    // buttons are Close, then Back and Forward.
    const bool hideNavigation = o.hidenavigationbuttons && !config.systemView;
    for (ToolbarItem item : toolbarItems(hideNavigation, o.lefttoright && !config.systemView)) {
        GtkWidget* widget = nullptr;
        switch (item) {
        case ToolbarItem::Close: widget = closeButton; break;
        case ToolbarItem::Back: widget = backButton; break;
        case ToolbarItem::Forward: widget = forwardButton; break;
        case ToolbarItem::FixedSpace:
            widget = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
            gtk_widget_set_size_request(widget, kFixedSpace, -1);
            break;
        case ToolbarItem::FlexibleSpace:
            widget = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
            // The expanding spacer takes up the free width and pushes the items on either side of
            // it to the edges.
            gtk_widget_set_hexpand(widget, TRUE);
            break;
        }
        gtk_box_append(GTK_BOX(toolbar), widget);
    }
    // Buttons left out of the toolbar have no parent and still carry their floating reference.
    // Sinking and releasing it destroys them, and the null pointers tell updateButtons() to skip
    // them.
    if (hideNavigation) {
        g_object_ref_sink(backButton);
        g_object_ref_sink(forwardButton);
        g_object_unref(backButton);
        g_object_unref(forwardButton);
        backButton = forwardButton = nullptr;
    }
}

// Serves both the first placement and later moves. Each branch leaves one reference held here,
// which is released once the box has its own.
void InAppBrowserWindow::Impl::placeToolbar(bool top) {
    if (gtk_widget_get_parent(toolbar)) {
        // Removing the toolbar drops the box's reference; without this one the toolbar would be
        // destroyed before it could be added again.
        g_object_ref(toolbar);
        gtk_box_remove(GTK_BOX(root.get()), toolbar);
    } else {
        g_object_ref_sink(toolbar);
    }
    if (top) gtk_box_prepend(GTK_BOX(root.get()), toolbar);
    else gtk_box_append(GTK_BOX(root.get()), toolbar);
    g_object_unref(toolbar);
    // The address line sits just above a bottom toolbar, at the bottom otherwise.
    gtk_box_reorder_child_after(GTK_BOX(root.get()), addressLabel, body);
}

void InAppBrowserWindow::Impl::addShortcuts() {
    GtkEventController* keys = gtk_shortcut_controller_new();
    // Before the page: the browser's own keys work whatever has the focus.
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    auto add = [&](guint key, GdkModifierType modifiers, GtkShortcutFunc run) {
        gtk_shortcut_controller_add_shortcut(
            GTK_SHORTCUT_CONTROLLER(keys),
            gtk_shortcut_new(gtk_keyval_trigger_new(key, modifiers), gtk_callback_action_new(run, this, nullptr)));
    };
    // Returning TRUE marks the key as handled, so the page does not receive it as well.
    auto closeKey = +[](GtkWidget*, GVariant*, gpointer self) -> gboolean {
        static_cast<Impl*>(self)->requestClose(true);
        return TRUE;
    };
    add(GDK_KEY_Escape, GdkModifierType(0), closeKey);
    add(GDK_KEY_w, GDK_CONTROL_MASK, closeKey);
    // Shows the address even when location=no hid it, and makes its text selectable so that it can
    // be copied. Nothing here turns that back.
    add(GDK_KEY_l, GDK_CONTROL_MASK, +[](GtkWidget*, GVariant*, gpointer self) -> gboolean {
        auto* impl = static_cast<Impl*>(self);
        gtk_widget_set_visible(impl->addressLabel, TRUE);
        gtk_label_set_selectable(GTK_LABEL(impl->addressLabel), TRUE);
        gtk_widget_set_can_target(impl->addressLabel, TRUE);
        gtk_widget_grab_focus(impl->addressLabel);
        return TRUE;
    });
    add(GDK_KEY_Left, GDK_ALT_MASK, +[](GtkWidget*, GVariant*, gpointer self) -> gboolean {
        webkit_web_view_go_back(static_cast<Impl*>(self)->view.get());
        return TRUE;
    });
    add(GDK_KEY_Right, GDK_ALT_MASK, +[](GtkWidget*, GVariant*, gpointer self) -> gboolean {
        webkit_web_view_go_forward(static_cast<Impl*>(self)->view.get());
        return TRUE;
    });
    add(GDK_KEY_r, GDK_CONTROL_MASK, +[](GtkWidget*, GVariant*, gpointer self) -> gboolean {
        webkit_web_view_reload(static_cast<Impl*>(self)->view.get());
        return TRUE;
    });
    // The root takes ownership of the controller. As an ancestor of the web view it sees keys in
    // the capture phase before the page does.
    gtk_widget_add_controller(root.get(), keys);
}

// Called when a load starts, finishes or fails, the points at which the history may have changed.
void InAppBrowserWindow::Impl::updateButtons() {
    if (backButton) gtk_widget_set_sensitive(backButton, webkit_web_view_can_go_back(view.get()));
    if (forwardButton) gtk_widget_set_sensitive(forwardButton, webkit_web_view_can_go_forward(view.get()));
}

// Starts a close. A second request does nothing while the first is under way or once it is done,
// so the first caller's byUser is the one reported.
void InAppBrowserWindow::Impl::requestClose(bool byUser) {
    if (closed || exitPending) return;
    currentURL.clear();
    // Must be set before dismiss(): the dismissal callback finishes the close only when it finds
    // this flag true.
    exitPending = true;
    exitByUser = byUser;
    // A hidden window has no dismissal to wait for, so it finishes at once.
    if (presenter.isPresented(nativeView(root.get()))) presenter.dismiss(nativeView(root.get()));
    else finishClose();
}

// The window has left the screen: stop the page and tell the delegate once.
void InAppBrowserWindow::Impl::finishClose() {
    if (closed) return;
    // Set before anything else, so a call that comes back in during the steps below returns at the
    // test above.
    closed = true;
    exitPending = false;
    if (!config.systemView) {
        signals.disconnect(contentManager.get());
        webkit_user_content_manager_unregister_script_message_handler(contentManager.get(), kHandlerName, nullptr);
    }
    webkit_web_view_stop_loading(view.get());
    signals.disconnect(view.get());
    gtk_widget_set_visible(spinner, FALSE);
    gtk_spinner_stop(GTK_SPINNER(spinner));
    // Comes last, with the flags settled and the view's signals disconnected. If the delegate
    // calls close() or show() from here, they return without effect.
    delegate.windowClosed(exitByUser);
}

// ---- web view signals -----------------------------------------------------------

gboolean InAppBrowserWindow::Impl::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                                  WebKitPolicyDecisionType type, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    // Response checks and other decision types are left to WebKit's default handling by returning
    // FALSE.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    BrowserNavigation nav;
    // A request without a URI is passed on with an empty URL, because a std::string cannot be
    // built from null.
    nav.url = webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
    if (const char* method = webkit_uri_request_get_http_method(request)) nav.method = method;
    nav.newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    // WebKitGTK does not say which frame navigates. A frame's own load is no
    // link, form, history step or redirect, and comes once a page is there:
    // only such navigations are looked up among the page's frames.
    const bool mayBeFrame = !nav.newWindow && impl->documentCommitted &&
                            webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_OTHER &&
                            !webkit_navigation_action_is_redirect(action);
    if (mayBeFrame && nav.url.rfind("about:", 0) == 0) {
        // An empty frame (about:blank, srcdoc) loads nothing; the engine may
        // wait on its answer before it can run anything else.
        nav.topLevel = false;
    } else if (mayBeFrame && impl->delegate.needsFrameOfNavigation()) {
        // TRUE claims the decision although it is still open. The lookup keeps a reference to it,
        // and WebKit holds the navigation until it is answered.
        impl->findFrameThenDecide(decision, request, std::move(nav));
        return TRUE;
    }
    impl->decide(decision, request, nav);
    return TRUE;
}

// The one place where the delegate is asked. It is called straight from the policy signal or later
// from a frame lookup, and each path through it answers the decision.
void InAppBrowserWindow::Impl::decide(WebKitPolicyDecision* decision, WebKitURIRequest* request,
                                      const BrowserNavigation& nav) {
    // Frame navigations leave the window's URL alone; it describes the top-level page.
    if (nav.topLevel) currentURL = nav.url;
    if (!delegate.decideNavigation(nav)) {
        webkit_policy_decision_ignore(decision);
        return;
    }
    if (nav.newWindow) {
        // No second window: the page opens here.
        webkit_policy_decision_ignore(decision);
        // This starts a navigation of its own, which comes back through the policy handler with
        // newWindow false, so the delegate is asked again.
        webkit_web_view_load_request(view.get(), request);
        return;
    }
    // Recorded only after the delegate has agreed, so a refused URL is not reported as the one
    // that is loading.
    if (nav.topLevel) startingURL = nav.url;
    webkit_policy_decision_use(decision);
}

// Tries the navigation last let through, then the view's URI, then the URL last asked for. On a
// first load the view has no URI yet, so the first of these gives the answer.
std::string InAppBrowserWindow::Impl::loadingURL() const {
    if (!startingURL.empty()) return startingURL;
    const char* uri = webkit_web_view_get_uri(view.get());
    return uri && *uri ? uri : currentURL;
}

// Asks the top document, in the private world, whether one of its frames is
// to load the URL. Until the answer the navigation waits.
void InAppBrowserWindow::Impl::findFrameThenDecide(WebKitPolicyDecision* decision, WebKitURIRequest* request,
                                                   BrowserNavigation nav) {
    // Answered once: by the page, or as top-level when the page cannot say in time.
    struct Pending {
        LifeToken<Impl>::Weak window;
        // Both objects belong to the signal's caller, so references are held until the answer
        // comes.
        GObjectPtr<WebKitPolicyDecision> decision;
        GObjectPtr<WebKitURIRequest> request;
        BrowserNavigation nav;
        bool decided = false;
        std::uint32_t timer = 0;

        // The page's reply and the timer both end here. The first to arrive decides, and the other
        // finds decided set and returns.
        void decideWith(bool isFrame) {
            if (decided) return;
            decided = true;
            MainLoop::cancel(timer);
            Impl* w = window.get();
            // Even when the window is gone or closed the decision is answered, with a refusal, so
            // that WebKit is not left waiting.
            if (!w || w->closed) {
                webkit_policy_decision_ignore(decision.get());
                return;
            }
            nav.topLevel = !isFrame;
            w->decide(decision.get(), request.get(), nav);
        }
    };
    auto pending = std::make_shared<Pending>(Pending{life.weak(), GObjectPtr<WebKitPolicyDecision>::retain(decision),
                                                     GObjectPtr<WebKitURIRequest>::retain(request), std::move(nav)});
    // The timer holds only a weak pointer, so it does not keep the record alive after the reply
    // has been handled.
    pending->timer = MainLoop::postAfter(kFrameLookupTimeoutMs, [weak = std::weak_ptr<Pending>(pending)] {
        if (auto p = weak.lock()) {
            // The timer has fired, so its number is cleared before decideWith() would cancel it.
            p->timer = 0;
            p->decideWith(false);
        }
    });
    // The src property gives the resolved address, so a frame written with a relative path still
    // equals the request's full URL. The URL goes in as a quoted JavaScript literal, which keeps
    // its characters from being read as code.
    const std::string script =
        fmt("(function (u) { var f = document.querySelectorAll('iframe, frame');"
            " for (var i = 0; i < f.length; i++) if (f[i].src === u) return true; return false; })(%@)",
            jsStringLiteral(pending->nav.url));
    webkit_web_view_evaluate_javascript(
        view.get(), script.c_str(), static_cast<gssize>(script.size()), kFrameLookupWorld, nullptr, nullptr,
        [](GObject* object, GAsyncResult* result, gpointer data) {
            // Takes back the shared pointer that was passed through the C callback's data argument
            // and frees it on return. Until then it keeps the record alive, even past the timeout.
            std::unique_ptr<std::shared_ptr<Pending>> p(static_cast<std::shared_ptr<Pending>*>(data));
            // The result is null when the script failed; the test below then counts the navigation
            // as top-level, just as the timeout does.
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, nullptr);
            GObjectPtr<JSCValue> guard = GObjectPtr<JSCValue>::adopt(value);
            (*p)->decideWith(value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value));
        },
        new std::shared_ptr<Pending>(pending));
}

GtkWidget* InAppBrowserWindow::Impl::onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
    // window.open() that got past the policy: load in place, no new view.
    auto* impl = static_cast<Impl*>(self);
    webkit_web_view_load_request(impl->view.get(), webkit_navigation_action_get_request(action));
    // Null tells WebKit that no new view was made.
    return nullptr;
}

// Follows a load from start to finish. Started and redirected both report loadStarted, so one load
// can give several of those before its single loadFinished.
void InAppBrowserWindow::Impl::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        // Clears the mark of an earlier failure, which would otherwise silence the finish of this
        // load.
        impl->loadFailed = false;
        gtk_label_set_text(GTK_LABEL(impl->addressLabel), kLoading);
        impl->updateButtons();
        logDetail(impl->config.options.hidespinner ? "Yes" : "No");
        if (!impl->config.options.hidespinner) {
            gtk_widget_set_visible(impl->spinner, TRUE);
            gtk_spinner_start(GTK_SPINNER(impl->spinner));
        }
        logDetail("didStartProvisionalNavigation");
        impl->delegate.loadStarted(impl->loadingURL());
        break;
    case WEBKIT_LOAD_REDIRECTED: {
        const std::string url = impl->loadingURL();
        if (!url.empty()) {
            // After a redirect the window's URL follows the new target, which an accepted policy
            // decision has already put in startingURL.
            impl->currentURL = url;
            impl->delegate.loadStarted(url);
        }
        break;
    }
    case WEBKIT_LOAD_COMMITTED:
        // From here on onDecidePolicy may take a navigation for a frame's; before the first page
        // there are no frames to ask about.
        impl->documentCommitted = true;
        break;
    case WEBKIT_LOAD_FINISHED: {
        // The view's own URI is valid now, and a leftover value would be reported as the URL of a
        // later load.
        impl->startingURL.clear();
        impl->updateButtons();
        gtk_spinner_stop(GTK_SPINNER(impl->spinner));
        gtk_widget_set_visible(impl->spinner, FALSE);
        // WebKitGTK also finishes failed loads; those were reported as failures.
        if (impl->loadFailed) break;
        const char* uri = webkit_web_view_get_uri(impl->view.get());
        const std::string url = uri && *uri ? uri : impl->currentURL;
        gtk_label_set_text(GTK_LABEL(impl->addressLabel), url.c_str());
        impl->delegate.loadFinished(url);
        break;
    }
    default: break;
    }
}

// Reports real failures to the delegate with the error's code and message. The finish signal that
// WebKit sends afterwards then only tidies up the widgets.
gboolean InAppBrowserWindow::Impl::onLoadFailed(WebKitWebView*, WebKitLoadEvent event, const char* uri, GError* error,
                                                gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    // Set before the test for cancelled loads, so their finish signal is not reported as a success
    // either. That signal also stops the spinner, which the early return leaves running.
    impl->loadFailed = true;
    // A load the policy stopped or a newer navigation replaced is no failure.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
        return TRUE;
    // A failure in the started state came before any content was committed, so the page before it
    // is still the view's document.
    const char* kind = event == WEBKIT_LOAD_STARTED ? "didFailProvisionalNavigation" : "didFailNavigation";
    logf("webView:%@ - %ld: %@", kind, static_cast<long>(error->code), error->message);
    impl->updateButtons();
    gtk_spinner_stop(GTK_SPINNER(impl->spinner));
    gtk_widget_set_visible(impl->spinner, FALSE);
    gtk_label_set_text(GTK_LABEL(impl->addressLabel), kLoadError);
    const char* current = webkit_web_view_get_uri(impl->view.get());
    // Prefers the view's URI, then the URL last asked for; the failing URI from the signal is used
    // when both are empty.
    std::string url = current && *current ? current : impl->currentURL;
    if (url.empty() && uri) url = uri;
    impl->delegate.loadFailed(url, error->code, error->message);
    // TRUE keeps WebKit from showing its own error page.
    return TRUE;
}

// Passes on strings as they are and plain objects by way of JSON. Arrays, numbers, booleans and
// null are dropped without a report.
void InAppBrowserWindow::Impl::onScriptMessage(WebKitUserContentManager*, JSCValue* value, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    if (jsc_value_is_string(value)) {
        GCharPtr text(jsc_value_to_string(value));
        impl->delegate.scriptMessage(Value(text ? text.get() : ""));
        return;
    }
    if (jsc_value_is_object(value) && !jsc_value_is_array(value)) {
        GCharPtr json(jsc_value_to_json(value, 0));
        // No JSON text comes back for an object that cannot be serialised, and such a message is
        // dropped, as is one that does not parse.
        if (!json) return;
        JsonParseResult parsed = parseJson(json.get());
        if (parsed.value) impl->delegate.scriptMessage(*parsed.value);
    }
}

// ---- the window -----------------------------------------------------------------------

InAppBrowserWindow::InAppBrowserWindow(InAppBrowserWindowConfig config, LTNPresenter& presenter,
                                       InAppBrowserWindowDelegate& delegate)
    : impl_(std::make_unique<Impl>(std::move(config), presenter, delegate)) {
    impl_->build();
}

InAppBrowserWindow::~InAppBrowserWindow() {
    // Comes first, so that stopping the load below sends no signals to a delegate that may be
    // going away too.
    impl_->signals.disconnectAll();
    if (impl_->view) webkit_web_view_stop_loading(impl_->view.get());
    // A closed window has left the screen already (and may outlive the presenter by a turn).
    NativeView* screen = nativeView(impl_->root.get());
    if (!impl_->closed && impl_->presenter.isPresented(screen)) {
        // The dismissal callback may still call finishClose() when a close was pending; with this
        // set it returns before reaching the delegate.
        impl_->closed = true;  // nothing is reported from here on
        impl_->presenter.dismiss(screen);
    }
}

// Takes the same way as a clicked link: the policy handler sees the URL and the delegate can
// refuse it.
void InAppBrowserWindow::navigateTo(const std::string& url) {
    webkit_web_view_load_uri(impl_->view.get(), url.c_str());
}

void InAppBrowserWindow::showLocationBar(bool show) {
    if (impl_->config.systemView) return;
    gtk_widget_set_visible(impl_->addressLabel, show);
}

// Any position other than "top", including an empty one, puts the toolbar at the bottom. It is
// moved even when it is being hidden.
void InAppBrowserWindow::showToolBar(bool show, const std::string& position) {
    if (impl_->config.systemView) return;
    impl_->placeToolbar(position == "top");
    gtk_widget_set_visible(impl_->toolbar, show);
}

// A missing title or colour restores the default instead of keeping the current one. An empty
// colour string counts as given and reads as black.
void InAppBrowserWindow::setCloseButtonTitle(const std::optional<std::string>& title,
                                             const std::optional<std::string>& color) {
    gtk_button_set_label(GTK_BUTTON(impl_->closeButton), title ? title->c_str() : "Done");
    const RgbColor tint = color ? colorFromHexString(*color) : kDefaultCloseButtonColor;
    styleWidget(impl_->closeButton, "button { color: " + cssColor(tint) + "; }");
}

void InAppBrowserWindow::show() {
    if (impl_->closed || impl_->exitPending) return;
    NativeView* screen = nativeView(impl_->root.get());
    if (impl_->presenter.isPresented(screen)) return;
    LTNPresentOptions options;
    options.dismissOnEscape = false;  // the window's own keys close it
    // Runs for each dismissal of the screen. After hide() no exit is pending, so the window stays
    // usable and can be shown again.
    options.onDismissed = [impl = impl_.get()] {
        if (impl->exitPending) impl->finishClose();
    };
    impl_->presenter.present(screen, std::move(options));
    // Puts the keyboard in the page; the shortcuts on root still see each key first.
    gtk_widget_grab_focus(GTK_WIDGET(impl_->view.get()));
}

// Only takes the window off the screen: the page is not stopped and the delegate is not told.
void InAppBrowserWindow::hide() {
    NativeView* screen = nativeView(impl_->root.get());
    if (impl_->presenter.isPresented(screen)) impl_->presenter.dismiss(screen);
}

bool InAppBrowserWindow::isShown() const { return impl_->presenter.isPresented(nativeView(impl_->root.get())); }

// A close asked for by the program, so windowClosed() receives false unless the user's own request
// came first.
void InAppBrowserWindow::close() { impl_->requestClose(false); }

std::string InAppBrowserWindow::currentURL() const { return impl_->currentURL; }

// The pointer is borrowed from the window; a caller that needs the view for longer must take its
// own reference.
WebKitWebView* InAppBrowserWindow::webView() const { return impl_->view.get(); }

}  // namespace ltn
