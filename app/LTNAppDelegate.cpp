/*
 * Takes one application from launch to exit status. run() creates the GTK application and stays in
 * its main loop; activation or opened URLs lead to didFinishLaunchingWithOptions, which builds the
 * window, the host view and the view controller once. From then on work arrives as notifications
 * and signals: page loads, focus and minimize changes, resizes and URLs. Screenshot and
 * exit-after-load runs end through quit(), which stores the status that run() returns. shutdown()
 * lets the controller go while the host view it points to still exists.
 */
#include "LTNAppDelegate.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <csignal>

#include "GtkHostView.hpp"
#include "MainViewController.hpp"
#include "WindowShortcuts.hpp"
#include "bridge/LTNNotificationNames.hpp"
#include "bridge/LTNPluginFactory.hpp"
#include "bridge/LTNViewController.hpp"
#include "platform/AppBundle.hpp"
#include "platform/AppPaths.hpp"
#include "platform/FileWatcher.hpp"
#include "platform/GObjectPtr.hpp"
#include "platform/GtkNativeView.hpp"
#include "platform/Log.hpp"
#include "platform/MainLoop.hpp"

namespace ltn {

namespace {
// Used when the bundle's identifier is not one GApplication accepts, for instance a name without a
// dot.
constexpr const char* kFallbackApplicationId = "org.lanthorn.app";
// How long after the first page load the launch view has surely faded.
constexpr double kScreenshotMarginMs = 300;
// How long a page that promised lanthorn.screenshotReady() is waited for.
constexpr unsigned kScreenshotSignalTimeoutMs = 30000;

void postNotification(const char* name) { NotificationCenter::shared().post(name); }
}  // namespace

LTNAppDelegate::LTNAppDelegate(const AppBundle& bundle, const AppPaths& paths, const LTNPluginFactory& factory,
                               LaunchOptions options)
    : bundle_(bundle), paths_(paths), factory_(factory), options_(std::move(options)) {}

// The signal sources, the timer and the handlers hold a raw pointer to this object, so they go
// first. The controller goes before the host view, whose pointer it was given.
LTNAppDelegate::~LTNAppDelegate() {
    for (unsigned id : signalSources_) g_source_remove(id);
    MainLoop::cancel(signalTimeout_);
    signals_.disconnectAll();
    viewController_.reset();
    hostView_.reset();
    if (application_) g_object_unref(application_);
}

std::unique_ptr<LTNViewController> LTNAppDelegate::makeViewController(GtkHostView* hostView) {
    return std::make_unique<LTNViewController>(bundle_, paths_, factory_, hostView);
}

std::unique_ptr<LTNViewController> AppDelegate::makeViewController(GtkHostView* hostView) {
    return std::make_unique<MainViewController>(bundle(), paths(), factory(), hostView);
}

int LTNAppDelegate::run(const char* programName) {
    const std::string id = bundle_.identifier();
    const char* appId = g_application_id_is_valid(id.c_str()) ? id.c_str() : kFallbackApplicationId;
    // With this flag the URLs on the command line arrive through "open"; a start without them
    // comes through "activate".
    GApplicationFlags flags = G_APPLICATION_HANDLES_OPEN;
    if (!options_.unique) flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
    application_ = gtk_application_new(appId, flags);

    g_signal_connect(application_, "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                         static_cast<LTNAppDelegate*>(self)->didFinishLaunchingWithOptions();
                     }),
                     this);
    g_signal_connect(application_, "open",
                     G_CALLBACK(+[](GApplication*, GFile** files, gint count, const gchar*, gpointer self) {
                         auto* delegate = static_cast<LTNAppDelegate*>(self);
                         // The window and controller have to exist before the URLs are announced,
                         // or nothing the controller creates could be listening yet.
                         delegate->didFinishLaunchingWithOptions();
                         for (gint i = 0; i < count; ++i) {
                             GCharPtr uri(g_file_get_uri(files[i]));
                             if (uri) delegate->openURL(uri.get());
                         }
                     }),
                     this);
    g_signal_connect(application_, "shutdown", G_CALLBACK(+[](GApplication*, gpointer self) {
                         static_cast<LTNAppDelegate*>(self)->shutdown();
                     }),
                     this);

    // GLib delivers these from the main loop rather than inside a signal handler, so quit() and
    // the orderly shutdown can run as usual.
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        signalSources_.push_back(g_unix_signal_add(
            sig,
            [](gpointer self) -> gboolean {
                static_cast<LTNAppDelegate*>(self)->quit(0);
                return G_SOURCE_CONTINUE;
            },
            this));
    }
    if (GMemoryMonitor* monitor = g_memory_monitor_dup_default()) {
        // The scope keeps the monitor as long as it listens.
        signals_.connect(monitor, "low-memory-warning",
                         G_CALLBACK(+[](GMemoryMonitor*, GMemoryMonitorWarningLevel, gpointer) {
                             postNotification(LTNAppDidReceiveMemoryWarningNotification);
                         }),
                         this);
        g_object_unref(monitor);
    }

    // g_application_run expects the program name first. The entries point into options_.urls, so
    // those strings must stay unchanged while it runs.
    std::vector<char*> argv{const_cast<char*>(programName)};
    for (auto& url : options_.urls) argv.push_back(url.data());
    const int status = g_application_run(G_APPLICATION(application_), static_cast<int>(argv.size()), argv.data());
    return status != 0 ? status : exitStatus_;
}

bool LTNAppDelegate::didFinishLaunchingWithOptions() {
    if (window_) {
        gtk_window_present(window_);  // a second launch shows the same window
        return true;
    }
    window_ = GTK_WINDOW(gtk_application_window_new(application_));
    gtk_window_set_title(window_, bundle_.displayName().c_str());
    gtk_window_set_default_size(window_, options_.windowSize.first, options_.windowSize.second);
    hostView_ = std::make_unique<GtkHostView>(window_, bundle_);
    // Same order as the sizes below and as GtkHostView's own arrays: status bar, safe area,
    // keyboard. A size that is given as 0 still counts as given and shuts out the preference.
    bool given[3] = {options_.statusBarHeight.has_value(), options_.safeAreaTop.has_value(),
                     options_.keyboardHeight.has_value()};
    hostView_->configureDeviceChrome({static_cast<double>(options_.statusBarHeight.value_or(0)),
                                      static_cast<double>(options_.safeAreaTop.value_or(0)),
                                      static_cast<double>(options_.keyboardHeight.value_or(0))},
                                     given);
    viewController_ = makeViewController(hostView_.get());
    viewController_->setDeveloperOptions(options_.developer);
    // Observers are added before viewDidLoad, so nothing that loading the page posts is missed.
    pageLoaded_ = NotificationCenter::shared().addObserver(LTNPageDidLoadNotification, nullptr,
                                                           [this](const Notification&) { onFirstPageLoaded(); });
    editableFocus_ = NotificationCenter::shared().addObserver(LTNEditableFocusNotification, nullptr, [this](const Notification& n) {
        if (hostView_ && n.object.is_boolean()) hostView_->editableFocusChanged(n.object.get<bool>());
    });
    if (options_.screenshot) {
        auto& center = NotificationCenter::shared();
        screenshotWait_ = center.addObserver(LTNScreenshotWaitNotification, nullptr, [this](const Notification&) {
            // A promise that comes after the picture was scheduled is too late to hold it back.
            if (!shotScheduled_) pageWillSignal_ = true;
        });
        screenshotReady_ = center.addObserver(LTNScreenshotReadyNotification, nullptr, [this](const Notification&) {
            pageSignalled_ = true;
            takeScreenshotWhenReady();
        });
    }
    viewController_->viewDidLoad();
    if (auto* view = webView()) {
        // Developer mode allows the inspector as InspectableWebview does.
        if (options_.inspect || viewController_->developerOptions().developerMode)
            webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), TRUE);
        if (options_.inspect) webkit_web_inspector_show(webkit_web_view_get_inspector(view));
    }
    if (options_.watch) watchFiles();
    installWindowShortcuts(window_, {
        .reload = [this] { if (auto* view = webView()) webkit_web_view_reload(view); },
        .inspect = [this] {
            auto* view = webView();
            if (view && webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view)))
                webkit_web_inspector_show(webkit_web_view_get_inspector(view));
        },
        .quit = [this] { quit(0); },
    });
    // Connected before the window is presented, so the first realize and focus change are seen.
    watchWindow();
    viewController_->viewWillAppear();
    gtk_window_present(window_);
    viewController_->viewDidAppear();
    return true;
}

void LTNAppDelegate::watchWindow() {
    g_signal_connect(window_, "notify::is-active", G_CALLBACK(+[](GObject* window, GParamSpec*, gpointer self) {
                         auto* d = static_cast<LTNAppDelegate*>(self);
                         d->postLifecycle(d->lifecycle_.focusChanged(gtk_window_is_active(GTK_WINDOW(window))));
                     }),
                     this);
    // The minimized state belongs to the surface, which exists once the window is realized, so
    // that handler is attached from here.
    g_signal_connect(window_, "realize", G_CALLBACK(+[](GtkWidget* window, gpointer delegate) {
                         GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
                         g_signal_connect(surface, "notify::state", G_CALLBACK(+[](GObject* s, GParamSpec*, gpointer self) {
                                              auto* d = static_cast<LTNAppDelegate*>(self);
                                              const bool minimized = gdk_toplevel_get_state(GDK_TOPLEVEL(s)) &
                                                                     GDK_TOPLEVEL_STATE_MINIMIZED;
                                              d->postLifecycle(d->lifecycle_.minimizedChanged(minimized));
                                              // The window may have become active while lifecycle_
                                              // still counted it as minimized, so after a restore
                                              // the focus is reported again.
                                              if (!minimized && d->window_)
                                                  d->postLifecycle(d->lifecycle_.focusChanged(gtk_window_is_active(d->window_)));
                                          }),
                                          delegate);
                     }),
                     this);
    // Width and height notify separately, so a resize in both directions runs this twice; each run
    // reads both values. The controller is gone after shutdown, hence the check.
    auto sizeChanged = +[](GObject* window, GParamSpec*, gpointer self) {
        auto* d = static_cast<LTNAppDelegate*>(self);
        if (!d->viewController_) return;
        int w = 0, h = 0;
        gtk_window_get_default_size(GTK_WINDOW(window), &w, &h);
        d->viewController_->viewWillTransitionToSize(w, h);
        d->viewController_->viewWillLayoutSubviews();
        d->viewController_->viewDidLayoutSubviews();
    };
    g_signal_connect(window_, "notify::default-width", G_CALLBACK(sizeChanged), this);
    g_signal_connect(window_, "notify::default-height", G_CALLBACK(sizeChanged), this);
}

// lifecycle_ turns a window change into the notifications due for it, which go out in its order;
// an empty list posts nothing.
void LTNAppDelegate::postLifecycle(const std::vector<const char*>& names) {
    for (const char* name : names) postNotification(name);
}

// Announces one URL in two forms: first as a bare string, then as an object that adds
// sourceApplication and annotation when the options have them. The return value says that the URL
// was posted, not that anyone handled it; an empty one is refused.
bool LTNAppDelegate::openURL(const std::string& url, const Value& options) {
    if (url.empty()) return false;
    NotificationCenter::shared().post(LTNPluginHandleOpenURLNotification, nullptr, url);
    Value info = {{"url", url}};
    for (const char* key : {"sourceApplication", "annotation"}) {
        if (auto it = options.find(key); it != options.end()) info[key] = *it;
    }
    NotificationCenter::shared().post(LTNPluginHandleOpenURLWithAppSourceAndAnnotationNotification, nullptr, info);
    return true;
}

// Later loads, a reload for instance, are ignored: the exit or picture timing runs from the first
// page.
void LTNAppDelegate::onFirstPageLoaded() {
    if (firstPageSeen_) return;
    firstPageSeen_ = true;
    if (!options_.screenshot && !options_.exitAfterLoad) return;
    const LTNSettings& prefs = viewController_->settings();
    // Let the launch view finish fading before the picture is taken.
    const double settle = options_.screenshot ? prefs.lanthornFloatSettingForKey("SplashScreenDelay", 0) +
                                                    std::max(prefs.lanthornFloatSettingForKey("FadeSplashScreenDuration", 250), 250.0)
                                              : 0;
    // With a splash delay of 3000 and a fade of 100, the fade counts as 250, and the wait is 3000
    // + 250 + 300 = 3550 ms. Without a screenshot it is just the 300 ms margin.
    MainLoop::postAfter(static_cast<unsigned>(settle + kScreenshotMarginMs), [this] {
        if (!options_.screenshot) return quit(loadStatus());
        settled_ = true;
        takeScreenshotWhenReady();
    });
}

// Gate for the picture, tried by the settle timer, by the page's ready signal and by the timeout.
// It opens once the page has settled and, if the page promised a signal, that signal has come. A
// signal that comes too early is remembered in pageSignalled_, and the settle timer then passes at
// once.
void LTNAppDelegate::takeScreenshotWhenReady() {
    if (!settled_ || shotScheduled_) return;
    if (pageWillSignal_ && !pageSignalled_) {
        // Started at the first try after settling and kept as it is by later ones, so the 30
        // seconds count from there and not from the page's promise.
        if (!signalTimeout_) {
            signalTimeout_ = MainLoop::postAfter(kScreenshotSignalTimeoutMs, [this] {
                signalTimeout_ = 0;
                logf("Screenshot: the page did not call lanthorn.screenshotReady() within %d ms; taking it now.",
                     kScreenshotSignalTimeoutMs);
                pageSignalled_ = true;
                takeScreenshotWhenReady();
            });
        }
        return;
    }
    // Set before the delay rather than after the picture, so a further ready signal during it
    // cannot schedule a second one.
    shotScheduled_ = true;
    MainLoop::cancel(signalTimeout_);
    signalTimeout_ = 0;
    MainLoop::postAfter(options_.screenshotDelayMs, [this] { writeScreenshot(); });
}

namespace {
// The whole window as it shows, for screens presented over the web view.
bool writeWindowPicture(GtkWindow* window, const std::string& file) {
    GtkWidget* widget = GTK_WIDGET(window);
    const int width = gtk_widget_get_width(widget), height = gtk_widget_get_height(widget);
    GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window));
    // A window that has no size or no renderer yet cannot be drawn; the caller reports this as a
    // failed write.
    if (width <= 0 || height <= 0 || !renderer) return false;
    auto paintable = GObjectPtr<GdkPaintable>::adopt(gtk_widget_paintable_new(widget));
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable.get(), snapshot, width, height);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    if (!node) return false;
    const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    auto texture = GObjectPtr<GdkTexture>::adopt(gsk_renderer_render_texture(renderer, node, &area));
    gsk_render_node_unref(node);
    return texture && gdk_texture_save_to_png(texture.get(), file.c_str());
}
}  // namespace

// Takes one of two ways: a presented screen needs the picture of the window, since a snapshot of
// the web view would not contain it; otherwise WebKit draws the page. Both quit afterwards if
// asked.
void LTNAppDelegate::writeScreenshot() {
    if (hostView_ && hostView_->topScreen() && window_) {
        const bool written = writeWindowPicture(window_, *options_.screenshot);
        if (written) logf("Screenshot written to %@", *options_.screenshot);
        else logf("Screenshot could not be written to %@: %@", *options_.screenshot, "the window could not be drawn");
        // A written picture alone does not make the run a success: with the start page missing the
        // status is still 1.
        if (options_.exitAfterLoad) quit(written ? loadStatus() : 1);
        return;
    }
    auto* engine = viewController_ ? viewController_->webViewEngine() : nullptr;
    if (!engine || !engine->engineWebView()) {
        logLine("Screenshot skipped: there is no web view.");
        if (options_.exitAfterLoad) quit(1);
        return;
    }
    // Asynchronous: the callback ends the run, because quitting here would come before the picture
    // exists. It covers the part of the page in view, without the status strip, keyboard or launch
    // view, which are separate widgets.
    webkit_web_view_get_snapshot(
        WEBKIT_WEB_VIEW(gtkWidget(engine->engineWebView())), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer self) {
            auto* d = static_cast<LTNAppDelegate*>(self);
            GError* error = nullptr;
            auto texture = GObjectPtr<GdkTexture>::adopt(
                webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error));
            GErrorPtr errorGuard(error);
            bool written = false;
            if (texture) written = gdk_texture_save_to_png(texture.get(), d->options_.screenshot->c_str());
            if (written) logf("Screenshot written to %@", *d->options_.screenshot);
            else logf("Screenshot could not be written to %@: %@", *d->options_.screenshot,
                      error ? error->message : "the file could not be saved");
            if (d->options_.exitAfterLoad) d->quit(written ? d->loadStatus() : 1);
        },
        this);
}

// Watches the web root and, if there is one, the config file. The path is copied into the
// callback, as this function has returned by the time a file changes.
void LTNAppDelegate::watchFiles() {
    std::vector<std::filesystem::path> roots{viewController_->roots().webRoot};
    const std::optional<std::string> config = viewController_->configFilePath();
    if (config) roots.emplace_back(*config);
    watcher_ = std::make_unique<FileWatcher>(roots, [this, config](const std::filesystem::path& changed) {
        // The page reloads; the controller keeps the settings it read at start.
        if (config && changed == *config)
            logAlways(fmt("Watch: %@ changed; reloading the page (restart to apply its preferences and plugins).", changed.string()));
        else
            logAlways(fmt("Watch: %@ changed; reloading the page.", changed.string()));
        if (auto* view = webView()) webkit_web_view_reload(view);
    });
}

// Null until the controller's engine has made its view and again after shutdown, so callers check
// it each time.
WebKitWebView* LTNAppDelegate::webView() const {
    auto* engine = viewController_ ? viewController_->webViewEngine() : nullptr;
    return engine && engine->engineWebView() ? WEBKIT_WEB_VIEW(gtkWidget(engine->engineWebView())) : nullptr;
}

int LTNAppDelegate::loadStatus() const {
    // A run that only shows "start page not found" did not load the application.
    return viewController_ && viewController_->startPageMissing() ? 1 : 0;
}

Value LTNAppDelegate::hostState() const {
    Value state = Value::object();
    if (!hostView_) return state;
    state["launchViewOpacity"] = hostView_->launchViewOpacity();
    state["launchViewTakesInput"] = hostView_->launchViewTakesInput();
    state["webViewOpacity"] = hostView_->webViewOpacity();
    state["webViewMapped"] = hostView_->webViewMapped();
    state["windowActive"] = window_ && gtk_window_is_active(window_);
    state["documents"] = paths_.documents().string();
    // Where the web view really lies, and the simulated chrome.
    const LTNDeviceChrome chrome = hostView_->deviceChrome();
    if (auto* view = webView()) {
        double x = 0, y = 0;
        // The position is measured from the window's origin, so it includes the margins
        // applyWebViewFrame set. The entry is left out when the two widgets cannot be related.
        if (gtk_widget_translate_coordinates(GTK_WIDGET(view), GTK_WIDGET(window_), 0, 0, &x, &y)) {
            state["webViewFrame"] = {x, y, gtk_widget_get_width(GTK_WIDGET(view)), gtk_widget_get_height(GTK_WIDGET(view))};
        }
    }
    const LTNStatusBarState bar = hostView_->statusBar();
    state["statusBar"] = {{"height", chrome.statusBar.height}, {"visible", bar.visible}, {"style", bar.style},
                          {"stripShown", bar.stripShown}, {"stripColor", bar.stripColor}};
    state["keyboardHeight"] = chrome.keyboard.height;
    state["presentedScreens"] = hostView_->presentedCount();
    return state;
}

// The status is stored first because run() reads it after the loop has ended. Quitting makes
// GApplication emit "shutdown", which calls shutdown() below.
void LTNAppDelegate::quit(int status) {
    exitStatus_ = status;
    if (application_) g_application_quit(G_APPLICATION(application_));
}

void LTNAppDelegate::shutdown() {
    if (terminating_) return;
    terminating_ = true;
    // Posted while the controller still exists, so what it owns can react.
    postNotification(LTNAppWillTerminateNotification);
    pageLoaded_.cancel();
    screenshotWait_.cancel();
    screenshotReady_.cancel();
    if (viewController_) {
        viewController_->viewWillDisappear();
        viewController_->viewDidDisappear();
    }
    // The watcher's callback goes through the controller to find the web view, so it is stopped
    // before the controller is destroyed.
    watcher_.reset();
    viewController_.reset();
}

}  // namespace ltn
