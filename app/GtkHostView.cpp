/*
 * Builds and drives what one application window shows: a crossfading stack with the page and
 * launch view in its first child and presented screens after it. Setters for the chrome and the
 * web view frame store the new state and let applyChrome or applyWebViewFrame turn it into
 * visibility, sizes, margins and CSS. A dismissed screen moves from presented_ to leaving_ and
 * leaves the stack once no crossfade runs, held by one reference all that time. Timers, idles and
 * tick callbacks carry a raw pointer to the view, so the destructor stops them before it frees
 * what they use.
 */
#include "GtkHostView.hpp"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>

#include "bridge/LTNSettings.hpp"
#include "platform/AppBundle.hpp"
#include "platform/GObjectPtr.hpp"
#include "platform/GtkNativeView.hpp"
#include "platform/Log.hpp"
#include "platform/MainLoop.hpp"
#include "platform/NotificationCenter.hpp"
#include "webview/ScriptDialogs.hpp"

namespace ltn {

// State of one launch view fade, read by the frame callback. animateLaunchViewOpacity allocates
// it; the next fade or the destructor frees it, so it outlives the callback's last run.
struct GtkHostView::Fade {
    GtkHostView* view;
    double from, to;
    gint64 start = 0;
    double durationUs;
};

GtkHostView::GtkHostView(GtkWindow* window, const AppBundle& bundle)
    : window_(window), bundle_(bundle), stack_(gtk_stack_new()), overlay_(gtk_overlay_new()) {
    gtk_stack_set_transition_type(GTK_STACK(stack_), GTK_STACK_TRANSITION_TYPE_CROSSFADE);
    gtk_stack_set_transition_duration(GTK_STACK(stack_), kCrossFadeMs);
    gtk_stack_add_named(GTK_STACK(stack_), overlay_, "web");
    // Fires when a crossfade starts as well as when it ends; removeFadedScreens does nothing for
    // the start because it checks for a running transition itself.
    signals_.connect(stack_, "notify::transition-running", asCallback(+[](GtkHostView* view) {
                                 // Not from inside the stack's own frame callback: a page
                                 // removed there keeps a reference for ever.
                                 if (view->leaving_.empty() || view->removeIdle_) return;
                                 view->removeIdle_ = g_idle_add(
                                     [](gpointer data) -> gboolean {
                                         auto* self = static_cast<GtkHostView*>(data);
                                         // Cleared first because returning G_SOURCE_REMOVE ends
                                         // this source: the destructor must not remove an id that
                                         // is already gone.
                                         self->removeIdle_ = 0;
                                         self->removeFadedScreens();
                                         return G_SOURCE_REMOVE;
                                     },
                                     view);
                     }),
                     this, G_CONNECT_SWAPPED);
    gtk_window_set_child(window_, stack_);

    // The device chrome lies over the web view, under the launch view.
    statusStrip_ = gtk_center_box_new();
    gtk_widget_add_css_class(statusStrip_, "ltn-status-bar");
    gtk_widget_set_valign(statusStrip_, GTK_ALIGN_START);
    GtkWidget* clock = gtk_label_new("9:41");
    gtk_center_box_set_center_widget(GTK_CENTER_BOX(statusStrip_), clock);
    GtkGesture* tap = gtk_gesture_click_new();
    signals_.connect(tap, "released", asCallback(+[](GtkGestureClick*, int, double, double, gpointer self) {
                         auto* view = static_cast<GtkHostView*>(self);
                         if (view->tapHandler_) view->tapHandler_();
                     }),
                     this);
    gtk_widget_add_controller(statusStrip_, GTK_EVENT_CONTROLLER(tap));
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), statusStrip_);
    keyboard_ = gtk_center_box_new();
    gtk_widget_add_css_class(keyboard_, "ltn-keyboard");
    gtk_widget_set_valign(keyboard_, GTK_ALIGN_END);
    gtk_widget_set_can_target(keyboard_, FALSE);
    gtk_center_box_set_center_widget(GTK_CENTER_BOX(keyboard_), gtk_label_new("On-screen keyboard"));
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), keyboard_);
    chromeCss_ = gtk_css_provider_new();
    gtk_style_context_add_provider_for_display(gtk_widget_get_display(GTK_WIDGET(window_)), GTK_STYLE_PROVIDER(chromeCss_),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    applyChrome();
}

GtkHostView::~GtkHostView() {
    // Disconnected first: removing screens below can change the stack's transition state, and the
    // handler would then queue an idle on a view that is going away.
    signals_.disconnectAll();
    MainLoop::cancel(keyboardTimer_);
    if (removeIdle_) g_source_remove(removeIdle_);
    // The plugins went before the window: no one is told.
    for (const Presented& p : presented_) leaving_.push_back(p.screen);
    presented_.clear();
    for (GtkWidget* screen : leaving_) {
        // The reference held here keeps the pointer valid even when the stack has already let the
        // screen go, so its parent can still be asked.
        if (gtk_widget_get_parent(screen) == stack_) gtk_stack_remove(GTK_STACK(stack_), screen);
        g_object_unref(screen);
    }
    if (fadeTick_ && launchView_) gtk_widget_remove_tick_callback(launchView_, fadeTick_);
    delete fade_;
    gtk_style_context_remove_provider_for_display(gtk_widget_get_display(GTK_WIDGET(window_)),
                                                  GTK_STYLE_PROVIDER(chromeCss_));
    g_object_unref(chromeCss_);
    if (css_) {
        gtk_style_context_remove_provider_for_display(gtk_widget_get_display(GTK_WIDGET(window_)),
                                                      GTK_STYLE_PROVIDER(css_));
        g_object_unref(css_);
    }
}

// ---- presented screens ------------------------------------------------------

void GtkHostView::present(NativeView* view, LTNPresentOptions options) {
    GtkWidget* screen = gtkWidget(view);
    if (!screen || isPresented(view)) return;
    // Takes the one reference that Presented stands for: a floating widget has its floating
    // reference turned into ours, another gets one more.
    g_object_ref_sink(screen);
    // A screen waiting in leaving_ is still a child of the stack, so it is not added again; its
    // old reference is given up because the one just taken replaces it.
    if (auto leaving = std::find(leaving_.begin(), leaving_.end(), screen); leaving != leaving_.end()) {
        // Shown again while still fading out: it stays in the stack.
        g_object_unref(*leaving);
        leaving_.erase(leaving);
    } else {
        gtk_stack_add_child(GTK_STACK(stack_), screen);
    }
    GtkEventController* escape = nullptr;
    if (options.dismissOnEscape) {
        escape = gtk_shortcut_controller_new();
        GtkShortcutAction* action = gtk_callback_action_new(
            [](GtkWidget* widget, GVariant*, gpointer self) -> gboolean {
                auto* host = static_cast<GtkHostView*>(self);
                if (!host->isPresented(nativeView(widget))) return FALSE;
                host->dismiss(nativeView(widget));
                return TRUE;
            },
            this, nullptr);
        gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(escape),
                                             gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, GdkModifierType(0)),
                                                              action));
        gtk_widget_add_controller(screen, escape);
    }
    presented_.push_back({screen, std::move(options), escape});
    showTop();
}

// Works for a screen anywhere in the order, not just the top one. When it was covered, the visible
// child does not change, and removeFadedScreens can drop it at once unless another crossfade is
// running. An unknown view is ignored, so a second dismissal does not call onDismissed again.
void GtkHostView::dismiss(NativeView* view) {
    GtkWidget* screen = gtkWidget(view);
    auto it = std::find_if(presented_.begin(), presented_.end(), [&](const Presented& p) { return p.screen == screen; });
    if (it == presented_.end()) return;
    Presented gone = std::move(*it);
    presented_.erase(it);
    if (gone.escape) gtk_widget_remove_controller(screen, gone.escape);
    // Queued before showTop so that the end of the crossfade it starts finds the screen in
    // leaving_.
    leaving_.push_back(screen);
    showTop();
    // Covers the case in which no crossfade runs, where no later transition notice would come to
    // remove the screen.
    removeFadedScreens();
    // Called last, when the lists and the stack are settled, so the callback may present or
    // dismiss screens itself.
    if (gone.options.onDismissed) gone.options.onDismissed();
}

void GtkHostView::showTop() {
    GtkWidget* top = presented_.empty() ? overlay_ : presented_.back().screen;
    gtk_stack_set_visible_child(GTK_STACK(stack_), top);
    // Keys go to the screen on top (Escape among them), or back to the page.
    if (top == overlay_) {
        if (webView_) gtk_widget_grab_focus(webView_);
    } else if (!gtk_widget_child_focus(top, GTK_DIR_TAB_FORWARD)) {
        // Nothing inside the screen took the focus, so the screen itself does: its Escape shortcut
        // hears keys while the focus is in it or below it.
        gtk_widget_set_focusable(top, TRUE);
        gtk_widget_grab_focus(top);
    }
}

void GtkHostView::removeFadedScreens() {
    if (gtk_stack_get_transition_running(GTK_STACK(stack_))) return;
    std::vector<GtkWidget*> faded;
    // Emptied before the removals, so that a transition notice raised by them finds nothing left
    // to do.
    faded.swap(leaving_);
    for (GtkWidget* screen : faded) {
        gtk_stack_remove(GTK_STACK(stack_), screen);
        g_object_unref(screen);
    }
}

bool GtkHostView::isPresented(NativeView* view) const {
    GtkWidget* screen = gtkWidget(view);
    return std::any_of(presented_.begin(), presented_.end(), [&](const Presented& p) { return p.screen == screen; });
}

NativeView* GtkHostView::topScreen() const { return presented_.empty() ? nullptr : nativeView(presented_.back().screen); }

NativeWindow* GtkHostView::parentWindow() const { return nativeWindow(window_); }

void GtkHostView::answerScriptDialogs(NativeView* webView, const std::string& title) {
    GtkWidget* widget = gtkWidget(webView);
    if (widget && WEBKIT_IS_WEB_VIEW(widget)) ltn::answerScriptDialogs(WEBKIT_WEB_VIEW(widget), title);
}

LTNDeviceChrome GtkHostView::deviceChrome() const {
    LTNDeviceChrome chrome;
    chrome.window = bounds();
    // Before the stack is realized it has no size of its own, so the window's default size from
    // bounds() stands in.
    if (gtk_widget_get_realized(stack_)) {
        chrome.window.width = gtk_widget_get_width(stack_);
        chrome.window.height = gtk_widget_get_height(stack_);
    }
    // Hidden (or not simulated), the bar and the keyboard are empty strips at the edges.
    const double bar = statusBar_.visible ? chromeSizes_.statusBarHeight : 0;
    const double keys = keyboardShown_ ? chromeSizes_.keyboardHeight : 0;
    chrome.statusBar = {0, 0, chrome.window.width, bar};
    // Measured up from the bottom edge: an 800 high window with a 300 high keyboard gives y 500,
    // and a hidden one gives y 800 with height 0.
    chrome.keyboard = {0, chrome.window.height - keys, chrome.window.width, keys};
    chrome.safeAreaTop = chromeSizes_.safeAreaTop;
    return chrome;
}

// ---- device chrome -----------------------------------------------------------

void GtkHostView::configureDeviceChrome(const DeviceChromeSizes& sizes, bool fromCommandLine[3]) {
    chromeSizes_ = sizes;
    // The flags are in the order status bar, safe area, keyboard; applyDevicePreferences indexes
    // its arrays the same way.
    for (int i = 0; i < 3; ++i) chromeSizeGiven_[i] = fromCommandLine[i];
    applyChrome();
}

// Takes each size the command line left open from the preferences. A value outside 0 to 2000 is
// passed over and the size in force stays, so -5 changes nothing while 44 is used.
void GtkHostView::applyDevicePreferences(const LTNSettings& prefs) {
    double* sizes[3] = {&chromeSizes_.statusBarHeight, &chromeSizes_.safeAreaTop, &chromeSizes_.keyboardHeight};
    const char* keys[3] = {"LanthornStatusBarHeight", "LanthornSafeAreaTop", "LanthornKeyboardHeight"};
    for (int i = 0; i < 3; ++i) {
        if (chromeSizeGiven_[i]) continue;
        // Read without the "not defined" line: few applications set them.
        if (auto v = prefs.lanthornSettingForKey(keys[i])) {
            const double px = prefs.lanthornFloatSettingForKey(keys[i], 0);
            if (px >= 0 && px <= 2000) *sizes[i] = px;
        }
    }
    applyChrome();
}

void GtkHostView::setStatusBar(const LTNStatusBarState& state) {
    if (state == statusBar_) return;
    statusBar_ = state;
    applyChrome();
}

void GtkHostView::editableFocusChanged(bool focused) {
    if (chromeSizes_.keyboardHeight <= 0 || focused == keyboardShown_) return;
    const Value info{{"height", chromeSizes_.keyboardHeight}, {"duration", kKeyboardAnimationMs / 1000.0}};
    NotificationCenter::shared().post(focused ? LTNKeyboardWillShowNotification : LTNKeyboardWillHideNotification, this,
                                      info);
    setKeyboardShown(focused);
    // A change within the 250 ms drops the earlier did notification: focus lost after 100 ms posts
    // will show, will hide and did hide, but no did show.
    MainLoop::cancel(keyboardTimer_);
    keyboardTimer_ = MainLoop::postAfter(kKeyboardAnimationMs, [this, focused, info] {
        keyboardTimer_ = 0;
        NotificationCenter::shared().post(focused ? LTNKeyboardDidShowNotification : LTNKeyboardDidHideNotification,
                                          this, info);
    });
}

void GtkHostView::setKeyboardShown(bool shown) {
    if (shown == keyboardShown_) return;
    keyboardShown_ = shown;
    applyChrome();
}

// Brings the widgets and the style sheet in line with chromeSizes_, statusBar_ and keyboardShown_.
// Each call rewrites everything, so it can run after a change to any of them.
void GtkHostView::applyChrome() {
    const bool barShown = statusBar_.visible && chromeSizes_.statusBarHeight > 0;
    gtk_widget_set_visible(statusStrip_, barShown);
    gtk_widget_set_size_request(statusStrip_, -1, static_cast<int>(chromeSizes_.statusBarHeight));
    const bool keysShown = keyboardShown_ && chromeSizes_.keyboardHeight > 0;
    gtk_widget_set_visible(keyboard_, keysShown);
    gtk_widget_set_size_request(keyboard_, -1, static_cast<int>(chromeSizes_.keyboardHeight));
    // Over the page the bar is see-through; its strip gives it a colour.
    GdkRGBA strip;
    if (!gdk_rgba_parse(&strip, statusBar_.stripColor.c_str())) gdk_rgba_parse(&strip, "black");
    GCharPtr stripText(gdk_rgba_to_string(&strip));
    GCharPtr css(g_strdup_printf(".ltn-status-bar { background-color: %s; color: %s; font-size: 12px; }"
                                 ".ltn-keyboard { background-color: #d1d3d9; color: #555; border-top: 1px solid #aaa; }",
                                 statusBar_.stripShown ? stripText.get() : "transparent",
                                 statusBar_.style == 1 ? "#ffffff" : "#000000"));
    // Loading replaces the provider's earlier content, which is why both rules are written each
    // time.
    gtk_css_provider_load_from_data(chromeCss_, css.get(), -1);
}

// Without a frame the web view fills the window. The value is kept even when there is no web view
// yet; addWebView applies it.
void GtkHostView::setWebViewFrame(std::optional<LTNRect> frame) {
    webViewFrame_ = frame;
    applyWebViewFrame();
}

// Places the web view through margins, as the overlay stretches its main child. In a 400 by 800
// window the frame {0, 20, 400, 480} gives top 20, bottom 800 - 20 - 480 = 300, and 0 at the
// sides.
void GtkHostView::applyWebViewFrame() {
    if (!webView_) return;
    const LTNRect window = deviceChrome().window;
    const LTNRect frame = webViewFrame_.value_or(window);
    // GTK margins cannot be negative, so a frame that reaches past the window edge gets margin 0
    // on that side.
    auto margin = [](double v) { return static_cast<int>(std::max(0.0, v)); };
    gtk_widget_set_margin_start(webView_, margin(frame.x));
    gtk_widget_set_margin_top(webView_, margin(frame.y));
    gtk_widget_set_margin_end(webView_, margin(window.width - frame.x - frame.width));
    gtk_widget_set_margin_bottom(webView_, margin(window.height - frame.y - frame.height));
}

// ---- launch view and web view ---------------------------------------------

LTNRect GtkHostView::bounds() const {
    int w = 0, h = 0;
    gtk_window_get_default_size(window_, &w, &h);
    return {0, 0, static_cast<double>(w), static_cast<double>(h)};
}

// Builds the launch view from the named resource: a .ui file comes first, a .png is tried when
// there is no .ui. A .ui that cannot be read is logged and leaves the plain coloured box, without
// a try at the .png.
void GtkHostView::createLaunchView(const std::optional<std::string>& launchScreenName) {
    launchView_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_add_css_class(launchView_, "ltn-launch-view");
    gtk_widget_set_hexpand(launchView_, TRUE);
    gtk_widget_set_vexpand(launchView_, TRUE);
    if (launchScreenName) {
        if (auto ui = bundle_.pathForResource(*launchScreenName + ".ui")) {
            GtkBuilder* builder = gtk_builder_new();
            GError* error = nullptr;
            if (gtk_builder_add_from_file(builder, ui->c_str(), &error)) {
                if (GObject* screen = gtk_builder_get_object(builder, "launch"); screen && GTK_IS_WIDGET(screen)) {
                    gtk_widget_set_vexpand(GTK_WIDGET(screen), TRUE);
                    gtk_box_append(GTK_BOX(launchView_), GTK_WIDGET(screen));
                }
            } else {
                logf("Launch screen %@ could not be read: %@", ui->string(), error->message);
                g_error_free(error);
            }
            g_object_unref(builder);
        } else if (auto png = bundle_.pathForResource(*launchScreenName + ".png")) {
            GtkWidget* picture = gtk_picture_new_for_filename(png->c_str());
            gtk_picture_set_can_shrink(GTK_PICTURE(picture), TRUE);
            gtk_widget_set_vexpand(picture, TRUE);
            gtk_box_append(GTK_BOX(launchView_), picture);
        }
    }
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), launchView_);
    setLaunchViewOpacity(0);
}

double GtkHostView::launchViewOpacity() const { return launchView_ ? gtk_widget_get_opacity(launchView_) : 0; }

bool GtkHostView::launchViewTakesInput() const { return launchView_ && gtk_widget_get_can_target(launchView_); }
double GtkHostView::webViewOpacity() const { return webView_ ? gtk_widget_get_opacity(webView_) : 0; }
bool GtkHostView::webViewMapped() const { return webView_ && gtk_widget_get_mapped(webView_); }

void GtkHostView::setLaunchViewOpacity(double opacity) {
    if (!launchView_) return;
    gtk_widget_set_opacity(launchView_, opacity);
    // GTK still routes input to a transparent widget: a faded launch view must not.
    gtk_widget_set_can_target(launchView_, opacity > 0);
}

// Fades from the opacity of the moment, so a fade that cuts another short goes on without a jump:
// stopped at 0.4, the next one starts at 0.4.
void GtkHostView::animateLaunchViewOpacity(double target, double durationMs) {
    if (!launchView_) return;
    if (fadeTick_) gtk_widget_remove_tick_callback(launchView_, fadeTick_);
    delete fade_;
    fade_ = nullptr;
    fadeTick_ = 0;
    const double from = launchViewOpacity();
    if (from == target) {
        setLaunchViewOpacity(target);
        return;
    }
    // At least 1 ms, so the division by durationUs below has a divisor above zero; 250 ms is
    // stored as 250000 microseconds, the frame clock's unit.
    fade_ = new Fade{this, from, target, 0, std::max(durationMs, 1.0) * 1000.0};
    // A launch view on its way out already lets input through to the page.
    gtk_widget_set_can_target(launchView_, target > 0);
    // Runs once per frame. The first frame sets the start, so t begins at 0; in a 250 ms fade from
    // 1 to 0, the frame 100 ms later has t = 0.4 and opacity 0.6.
    fadeTick_ = gtk_widget_add_tick_callback(
        launchView_,
        [](GtkWidget*, GdkFrameClock* clock, gpointer data) -> gboolean {
            auto* fade = static_cast<Fade*>(data);
            const gint64 now = gdk_frame_clock_get_frame_time(clock);
            if (fade->start == 0) fade->start = now;
            const double t = std::min(1.0, static_cast<double>(now - fade->start) / fade->durationUs);
            fade->view->setLaunchViewOpacity(fade->from + (fade->to - fade->from) * t);
            if (t < 1.0) return G_SOURCE_CONTINUE;
            // The source ends with the return below, so its id is cleared to keep later calls from
            // removing it again.
            fade->view->fadeTick_ = 0;
            return G_SOURCE_REMOVE;
        },
        fade_, nullptr);
}

void GtkHostView::addWebView(NativeView* webView) {
    webView_ = gtkWidget(webView);
    gtk_widget_set_hexpand(webView_, TRUE);
    gtk_widget_set_vexpand(webView_, TRUE);
    gtk_overlay_set_child(GTK_OVERLAY(overlay_), webView_);
    applyWebViewFrame();
}

void GtkHostView::removeWebView() {
    if (!webView_) return;
    // The overlay drops its reference here and webView_ holds none of its own, so the pointer is
    // cleared at once.
    gtk_overlay_set_child(GTK_OVERLAY(overlay_), nullptr);
    webView_ = nullptr;
}

void GtkHostView::setWebViewHidden(bool hidden) {
    // Stays mapped: an unmapped web view throttles the page it is loading.
    if (webView_) gtk_widget_set_opacity(webView_, hidden ? 0.0 : 1.0);
}

// Colours the launch view through CSS, and the web view if it is there by now. The fallback to
// white applies to both.
void GtkHostView::setBackgroundColor(const std::string& color) {
    GdkRGBA rgba;
    if (!gdk_rgba_parse(&rgba, color.c_str())) {
        logf("BackgroundColor '%@' is not a colour; using white.", color);
        gdk_rgba_parse(&rgba, "white");
    }
    GCharPtr colorText(gdk_rgba_to_string(&rgba));
    GCharPtr css(g_strdup_printf(".ltn-launch-view { background-color: %s; }", colorText.get()));
    if (!css_) {
        css_ = gtk_css_provider_new();
        gtk_style_context_add_provider_for_display(gtk_widget_get_display(GTK_WIDGET(window_)),
                                                   GTK_STYLE_PROVIDER(css_), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    gtk_css_provider_load_from_data(css_, css.get(), -1);
    if (webView_ && WEBKIT_IS_WEB_VIEW(webView_)) webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(webView_), &rgba);
}

}  // namespace ltn
