/*
 * Runs the web view and its plugins from start-up to teardown. viewDidLoad reads the settings,
 * builds the engine, registers plugins and loads the start page, in an order where later steps use
 * what earlier ones left. Two tables hold the plugins: pluginsMap_ leads from a lower-cased
 * service name to a class name, and pluginObjects_ from the class name to the live object, which
 * getCommandInstance creates on first use. Page commands go to the command queue, while
 * notifications reach the on... handlers through subscriptions_. teardown undoes this once.
 */
#include "LTNViewController.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "LTNBridgeFeatures.hpp"
#include "LTNBridgeTrace.hpp"
#include "LTNConfigParser.hpp"
#include "LTNDeveloperHints.hpp"
#include "LTNHostView.hpp"
#include "LTNMessages.hpp"
#include "LTNNotificationNames.hpp"
#include "LTNPlugin.hpp"
#include "LTNPresenter.hpp"
#include "LTNPluginFactory.hpp"
#include "LTNTimer.hpp"
#include "LTNVersion.hpp"
#include "platform/Log.hpp"
#include "platform/MainLoop.hpp"
#include "platform/Url.hpp"
#include "platform/WorkerPool.hpp"

namespace ltn {
namespace fs = std::filesystem;

namespace {
constexpr const char* kDefaultEngineClass = "LTNWebViewEngine";
constexpr const char* kResignScript = "lanthorn.fireDocumentEvent('resign');";
constexpr const char* kResumeScript = "lanthorn.fireDocumentEvent('resume');";
constexpr const char* kActiveScript = "lanthorn.fireDocumentEvent('active');";
constexpr const char* kPauseScript = "lanthorn.fireDocumentEvent('pause', null, true);";

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }
}  // namespace

LTNViewController::LTNViewController(const AppBundle& bundle, const AppPaths& paths, const LTNPluginFactory& factory,
                                     LTNHostView* hostView)
    : bundle_(bundle), paths_(paths), factory_(factory), hostView_(hostView) {
    sharedInit();
}

LTNViewController::~LTNViewController() { teardown(); }

void LTNViewController::sharedInit() {
    // A second pass would subscribe again, and each notification would then run its handler twice.
    if (initialized_) return;
    // The delegate comes first because the queue's constructor takes it; the queue is then handed
    // back to the delegate, which closes the circle.
    commandDelegate_ = std::make_unique<LTNCommandDelegateImpl>(*this);
    commandQueue_ = std::make_unique<LTNCommandQueue>(*this, *commandDelegate_);
    commandDelegate_->attachCommandQueue(*commandQueue_);

    auto& center = NotificationCenter::shared();
    auto on = [&](const char* name, void (LTNViewController::*handler)()) {
        // The observer captures a bare this, so subscriptions_ has to be emptied before the
        // controller goes; teardown does that ahead of its other steps.
        subscriptions_.push_back(center.addObserver(name, nullptr, [this, handler](const Notification&) { (this->*handler)(); }));
    };
    on(LTNAppWillTerminateNotification, &LTNViewController::onAppWillTerminate);
    on(LTNAppWillResignActiveNotification, &LTNViewController::onAppWillResignActive);
    on(LTNAppDidBecomeActiveNotification, &LTNViewController::onAppDidBecomeActive);
    on(LTNAppWillEnterForegroundNotification, &LTNViewController::onAppWillEnterForeground);
    on(LTNAppDidEnterBackgroundNotification, &LTNViewController::onAppDidEnterBackground);
    on(LTNPageDidLoadNotification, &LTNViewController::onWebViewPageDidLoad);
    on(LTNAppDidReceiveMemoryWarningNotification, &LTNViewController::didReceiveMemoryWarning);

    const Value& info = bundle_.infoDictionary();
    auto orientations = info.find("UISupportedInterfaceOrientations");
    // A missing key is passed on as a null value, which the parser answers with Portrait.
    supportedOrientations_ = parseInterfaceOrientations(orientations != info.end() ? *orientations : Value());

    logf(msg::kVersionBanner, fmt("%d.%d.%d", kVersionMajor, kVersionMinor, kVersionPatch));
    auto exitsOnSuspend = info.find("UIApplicationExitsOnSuspend");
    const bool exits = exitsOnSuspend != info.end() && boolValue(*exitsOnSuspend);
    logDetail(fmt(msg::kMultitaskingBanner, "YES", exits ? "NO" : "YES"));
    initialized_ = true;
}

// ---- configuration -------------------------------------------------------

std::optional<std::string> LTNViewController::configFilePath() const {
    const std::string name = configFile_.empty() ? "config.xml" : configFile_;
    std::error_code ec;
    // An absolute name bypasses the bundle and must be a regular file. The error_code overload
    // makes a failed check count as "no file" instead of throwing.
    if (fs::path(name).is_absolute()) {
        if (fs::is_regular_file(name, ec)) return name;
        return std::nullopt;
    }
    auto path = bundle_.pathForResource(name);
    if (!path) return std::nullopt;
    return path->string();
}

XmlParseOutcome LTNViewController::parseSettingsWithParser(XmlParserDelegate& delegate) const {
    auto path = configFilePath();
    // No path and a file that cannot be read give the same outcome, but the log line below is
    // written just for the second.
    if (!path) return XmlParseOutcome::Unreadable;
    const XmlParseOutcome outcome = parseXmlFile(*path, delegate);
    if (outcome == XmlParseOutcome::Unreadable) logLine(msg::kXmlParserFailed);
    return outcome;
}

void LTNViewController::loadSettings() {
    LTNConfigParser parser;
    if (parseSettingsWithParser(parser) == XmlParseOutcome::ParseError)
        logf(msg::kConfigParseError, configFilePath().value_or(configFile_), parser.parseErrorDescription());
    // The parser's results are taken over whatever the outcome, so after a parse error the
    // application goes on with what was gathered up to then.
    pluginsMap_ = parser.pluginsDict();
    startupPluginNames_ = parser.startupPluginNames();
    settings_ = parser.settings();
    if (wwwFolderName_.empty()) wwwFolderName_ = "www";
    // A page given through setStartPage before loading wins over the one in the configuration, and
    // "index.html" fills in when neither exists.
    if (parser.startPage() && startPage_.empty()) startPage_ = *parser.startPage();
    if (startPage_.empty()) startPage_ = "index.html";
    logDetail(fmt(msg::kConfigurationRead, configFilePath().value_or("(none)"), static_cast<std::int64_t>(pluginsMap_.size())));
    // Objects, their order and the cached roots were built from the previous configuration, so
    // they are dropped and made again on demand.
    pluginObjects_.clear();
    registrationOrder_.clear();
    roots_.reset();
}

void LTNViewController::setWwwFolderName(std::string name) {
    wwwFolderName_ = std::move(name);
    roots_.reset();
}

void LTNViewController::setStartPage(std::string page) {
    startPage_ = std::move(page);
    roots_.reset();
}

const LTNHostRoots& LTNViewController::roots() const {
    // The result is cached, and setWwwFolderName, setStartPage and loadSettings reset it. A caller
    // should not keep the reference across those calls.
    if (roots_) return *roots_;
    LTNHostRoots r;
    r.webRoot = bundle_.root() / wwwFolderName_;
    r.startPage = startPage_;
    // "index.html?x=1#top" is cut to "index.html" before the file is looked up. Without either
    // mark, find_first_of returns npos and the whole text is kept. If percent-decoding fails, the
    // undecoded path is tried instead.
    const std::string startPath = startPage_.substr(0, startPage_.find_first_of("?#"));
    if (auto start = LTNCommandDelegateImpl::pathForResourceIn(bundle_, wwwFolderName_,
                                                               percentDecode(startPath).value_or(startPath))) {
        std::error_code ec;
        fs::path file = fs::weakly_canonical(*start, ec);
        // When the path cannot be resolved, startPageFile stays unset and the other roots are
        // still filled in.
        if (!ec) r.startPageFile = std::move(file);
    }
    r.dataRoots = {paths_.documents(), paths_.library(), paths_.caches(), paths_.temporary()};
    roots_ = std::move(r);
    return *roots_;
}

std::string LTNViewController::currentURL() const { return webViewEngine_ ? webViewEngine_->URL() : std::string(); }

bool LTNViewController::hasPluginClass(std::string_view className) const { return factory_.hasClass(className); }

LTNPresenter* LTNViewController::presenter() const { return hostView_ ? &hostView_->presenter() : nullptr; }

void LTNViewController::executeCommand(Value&& wire) { commandQueue_->executeMessage(std::move(wire)); }

// ---- start-up --------------------------------------------------------------

void LTNViewController::viewDidLoad() {
    loadSettings();
    if (hostView_) hostView_->applyDevicePreferences(settings_);
    applyDeveloperMode();
    // A missing or non-string value is replaced before the engine and plugins are created, so they
    // find a string here from the start.
    if (auto backup = settings_.lanthornSettingForKey("BackupWebStorage"); !backup || !backup->is_string())
        settings_.setLanthornSetting("cloud", "BackupWebStorage");
    if (hostView_ && !hostView_->hasLaunchView()) createLaunchView();
    // The engine has to come before the next two steps: LTNBridgeFeatures and the plugins made by
    // the factory are handed webViewEngine_ when they are created.
    if (!webView()) createGapView();
    registerPluginWithPluginName(std::make_shared<LTNBridgeFeatures>(webViewEngine_), kBridgeServiceName);
    createStartupPlugins();
    loadStartPage();
    if (hostView_) hostView_->setBackgroundColor(bundle_.infoString("BackgroundColor", "white"));
}

void LTNViewController::applyDeveloperMode() {
    // Read without the "not defined" log line: most applications never set it.
    if (auto pref = settings_.lanthornSettingForKey("LanthornDeveloperMode"); pref && boolValue(*pref))
        developerOptions_.developerMode = true;
    // The tracer is made once even if this runs again. The queue and the delegate get a plain
    // pointer, while trace_ keeps the ownership. Tracing does not depend on developer mode, so it
    // is set up before the return below.
    if (developerOptions_.traceBridge && !trace_) {
        trace_ = std::make_unique<LTNBridgeTrace>();
        commandQueue_->setTrace(trace_.get());
        commandDelegate_->setTrace(trace_.get());
    }
    if (!developerOptions_.developerMode) return;
    developerOptions_.console = true;
    // The callback looks into pluginsMap_ when it is called, not now, so it also sees services
    // registered later, such as the bridge features.
    commandQueue_->setServiceExplainer([this](const std::string& service) {
        auto mapped = pluginsMap_.find(lowercased(service));
        const std::optional<std::string> mappedClass =
            mapped == pluginsMap_.end() ? std::nullopt : std::optional<std::string>(mapped->second);
        return missingServiceHint(service, mappedClass, builtinClassForService(factory_, service));
    });
}

void LTNViewController::createLaunchView() {
    const std::string storyboard = bundle_.infoString("UILaunchStoryboardName");
    hostView_->createLaunchView(storyboard.empty() ? std::nullopt : std::optional<std::string>(storyboard));
}

void LTNViewController::createGapView() {
    // Without a host view the engine is still created, with a default frame, and its view is
    // attached to nothing here.
    const LTNRect frame = hostView_ ? hostView_->bounds() : LTNRect{};
    NativeView* view = newLanthornViewWithFrame(frame);
    if (hostView_ && view) {
        hostView_->addWebView(view);
        // The view stays hidden until onWebViewPageDidLoad shows it.
        hostView_->setWebViewHidden(true);
    }
}

void LTNViewController::loadStartPage() {
    if (!webViewEngine_) return;
    if (auto url = appUrl()) {
        logDetail(fmt(msg::kStartPageLoading, *url));
        webViewEngine_->loadRequest({*url, kStartPageTimeoutSeconds});
        return;
    }
    // From here on there are two fallbacks: the configured error page, with the message in its
    // query, and then a small HTML page made on the spot.
    startPageMissing_ = true;
    const std::string message = fmt(msg::kStartPageMissing, wwwFolderName_, startPage_);
    logLine(message);
    if (auto error = errorURL()) {
        // The message is one query value: escape '&', '=', '+' and the rest.
        if (auto target = resolveURL(*error, "?error=" + percentEncodeQueryComponent(message))) {
            logLine(*target);
            webViewEngine_->loadRequest({*target, kStartPageTimeoutSeconds});
            return;
        }
    }
    // Folder and page names are part of the message, so escaping makes a name containing "<" show
    // up as text instead of being read as markup.
    webViewEngine_->loadHTMLString("<html><body> " + htmlEscape(message) + " </body></html>", std::nullopt);
}

std::optional<std::string> LTNViewController::fileURLForResource(std::string_view pathWithSuffix) const {
    // Query and fragment survive: they are resolved against the file URL.
    const std::size_t cut = pathWithSuffix.find_first_of("?#");
    // For "index.html?a=1#b" the cut is at 10: "index.html" is looked up and "?a=1#b" is put back
    // afterwards. Cutting before decoding lets an escaped %3F stay part of the file name.
    const std::string_view pathPart = pathWithSuffix.substr(0, cut);
    const auto decoded = percentDecode(pathPart);
    if (!decoded) return std::nullopt;
    auto file = commandDelegate_->pathForResource(*decoded);
    if (!file) return std::nullopt;
    std::string url = fileURLFromPath(*file);
    if (cut != std::string_view::npos) {
        auto withSuffix = resolveURL(url, pathWithSuffix.substr(cut));
        // If the suffix cannot be resolved, the plain file URL is kept, so the page still loads
        // but without its query.
        if (withSuffix) url = *withSuffix;
    }
    return url;
}

// The first match wins: a start page that is itself a URL, a web folder that is a URL, a folder
// inside a bundle or framework, then an ordinary resource. In the bundle case the start page is
// taken literally as a file name, with no decoding and no split at "?" or "#". Nothing is returned
// when the file is missing, and loadStartPage then turns to its fallbacks.
std::optional<std::string> LTNViewController::appUrl() const {
    if (contains(startPage_, "://")) return startPage_;
    if (contains(wwwFolderName_, "://")) return wwwFolderName_ + "/" + startPage_;
    if (contains(wwwFolderName_, ".bundle") || contains(wwwFolderName_, ".framework")) {
        auto file = bundle_.pathForResource(startPage_, wwwFolderName_);
        if (!file) return std::nullopt;
        return fileURLFromPath(*file);
    }
    return fileURLForResource(startPage_);
}

std::optional<std::string> LTNViewController::errorURL() const {
    auto pref = settings_.stringSettingForKey("ErrorUrl");
    if (!pref || pref->empty()) return std::nullopt;
    // A full URL is used as it stands; other values name a resource and give nothing when it does
    // not exist.
    if (contains(*pref, "://")) return *pref;
    return fileURLForResource(*pref);
}

NativeView* LTNViewController::newLanthornViewWithFrame(const LTNRect& frame) {
    // LanthornWebViewEngine is wanted first, then LanthornDefaultWebViewEngine, then the built-in
    // name. With neither preference set, wanted and default are the same class.
    const std::string defaultClass =
        settings_.stringSettingForKey("LanthornDefaultWebViewEngine").value_or(kDefaultEngineClass);
    const std::string wantedClass = settings_.stringSettingForKey("LanthornWebViewEngine").value_or(defaultClass);
    const LTNURLRequest request{appUrl().value_or(""), kStartPageTimeoutSeconds};

    std::shared_ptr<LTNPlugin> engine;
    if (factory_.isEngineClass(wantedClass)) {
        engine = factory_.createEngine(wantedClass, frame);
        auto* protocol = dynamic_cast<LTNWebViewEngineProtocol*>(engine.get());
        // An engine that lacks the protocol or declines the start request is dropped here, which
        // opens the way to the default class.
        if (!protocol || !protocol->canLoadRequest(request)) engine.reset();
    }
    // The default engine is not asked whether it can load the request, because no further choice
    // follows it.
    if (!engine && factory_.isEngineClass(defaultClass)) engine = factory_.createEngine(defaultClass, frame);
    auto* protocol = dynamic_cast<LTNWebViewEngineProtocol*>(engine.get());
    if (!protocol) {
        logf("ERROR: no web view engine could be created (wanted %@, default %@).", wantedClass, defaultClass);
        return nullptr;
    }
    // webViewEngine_ is a plain pointer into the object that engineOwner_ keeps alive, so the two
    // are set and cleared together. Both are set before registration, because that runs
    // pluginInitialize, which may need the engine.
    engineOwner_ = engine;
    webViewEngine_ = protocol;
    // Registered under the class that was built, so a command for the wanted
    // name cannot create a second engine.
    engineClassName_ = std::string(engine->className());
    registerPluginWithClassName(engine, engineClassName_);
    return protocol->engineWebView();
}

NativeView* LTNViewController::webView() const { return webViewEngine_ ? webViewEngine_->engineWebView() : nullptr; }

// ---- registry --------------------------------------------------------------

void LTNViewController::registerPluginWithClassName(const std::shared_ptr<LTNPlugin>& plugin,
                                                    const std::string& className) {
    if (!plugin) return;
    plugin->setViewController(this);
    plugin->setCommandDelegate(commandDelegate_.get());
    // The object is entered before pluginInitialize runs, so a look-up of the same class from
    // inside it finds this object instead of creating another.
    auto [it, inserted] = pluginObjects_.insert_or_assign(className, plugin);
    (void)it;
    // A replaced object keeps its old place in the order, and no class name is listed twice.
    if (inserted) registrationOrder_.push_back(className);
    plugin->pluginInitialize();
}

void LTNViewController::registerPluginWithPluginName(const std::shared_ptr<LTNPlugin>& plugin,
                                                     const std::string& pluginName) {
    if (!plugin) return;
    const std::string className(plugin->className());
    plugin->setViewController(this);
    plugin->setCommandDelegate(commandDelegate_.get());
    auto [it, inserted] = pluginObjects_.insert_or_assign(className, plugin);
    (void)it;
    if (inserted) registrationOrder_.push_back(className);
    // This overrides a class the configuration gave for the same service name, and it happens
    // before pluginInitialize so the service can already be reached by name.
    pluginsMap_[lowercased(pluginName)] = className;
    plugin->pluginInitialize();
}

std::shared_ptr<LTNPlugin> LTNViewController::getCommandInstance(std::string_view pluginName) {
    auto mapped = pluginsMap_.find(lowercased(pluginName));
    if (mapped == pluginsMap_.end()) return nullptr;
    const std::string& className = mapped->second;
    // One object serves each class, so two service names mapped to the same class share it.
    if (auto it = pluginObjects_.find(className); it != pluginObjects_.end()) return it->second;

    if (auto plugin = factory_.createPlugin(className, webViewEngine_)) {
        registerPluginWithClassName(plugin, className);
        return plugin;
    }
    const std::string executable = bundle_.infoString("CFBundleExecutable", "lanthorn");
    // The second try puts the executable's name in front: with "lanthorn", class "Echo" is looked
    // for as "lanthorn.Echo". The object is registered under the short name, so the next call
    // finds it without the factory.
    if (auto plugin = factory_.createPlugin(executable + "." + className, webViewEngine_)) {
        registerPluginWithClassName(plugin, className);
        return plugin;
    }
    logf(msg::kPluginClassMissing, className, pluginName);
    return nullptr;
}

void LTNViewController::createStartupPlugins() {
    if (startupPluginNames_.empty()) return;
    LTNTimer::start("TotalPluginStartup");
    for (const std::string& name : startupPluginNames_) {
        LTNTimer::start(name);
        // The call is made for its side effect of creating and registering the plugin. A name that
        // gives nothing does not stop the ones after it.
        getCommandInstance(name);
        LTNTimer::stop(name);
    }
    LTNTimer::stop("TotalPluginStartup");
}

std::vector<std::shared_ptr<LTNPlugin>> LTNViewController::plugins() const {
    // The list holds its own shared references, so a caller can go through it while the registry
    // changes, and the objects live at least as long as the list.
    std::vector<std::shared_ptr<LTNPlugin>> out;
    for (const std::string& name : registrationOrder_) {
        if (auto it = pluginObjects_.find(name); it != pluginObjects_.end()) out.push_back(it->second);
    }
    return out;
}

bool LTNViewController::hasPluginObject(std::string_view className) const {
    // Class names are compared exactly, unlike service names, which are lower-cased first.
    return pluginObjects_.find(className) != pluginObjects_.end();
}

// ---- launch view -------------------------------------------------------------

void LTNViewController::showLaunchScreen(bool visible) {
    if (!hostView_) return;
    hostView_->animateLaunchViewOpacity(visible ? 1.0 : 0.0, launchFadeMilliseconds(settings_));
}

void LTNViewController::onWebViewPageDidLoad() {
    if (hostView_) hostView_->setWebViewHidden(false);
    if (!settings_.lanthornBoolSettingForKey("AutoHideSplashScreen", true)) return;
    const double delay = settings_.lanthornFloatSettingForKey("SplashScreenDelay", 0);
    // Testing for zero and below before the cast keeps a negative delay from turning into a huge
    // unsigned one.
    if (delay <= 0) {
        showLaunchScreen(false);
        return;
    }
    // The controller may be gone when the delay ends, so the callback holds a weak handle and does
    // nothing once that is empty.
    MainLoop::postAfter(static_cast<unsigned>(delay), [self = life_.weak()] {
        if (auto* controller = self.get()) controller->showLaunchScreen(false);
    });
}

// ---- orientation -------------------------------------------------------------

std::vector<LTNInterfaceOrientation> LTNViewController::parseInterfaceOrientations(const Value& names) {
    std::vector<LTNInterfaceOrientation> out;
    if (names.is_array()) {
        for (const auto& n : names) {
            // Entries that are not strings, and names not listed below, are skipped without
            // failing the whole list.
            if (!n.is_string()) continue;
            const std::string& s = n.get_ref<const std::string&>();
            if (s == "UIInterfaceOrientationPortrait") out.push_back(LTNInterfaceOrientation::Portrait);
            else if (s == "UIInterfaceOrientationPortraitUpsideDown")
                out.push_back(LTNInterfaceOrientation::PortraitUpsideDown);
            else if (s == "UIInterfaceOrientationLandscapeRight") out.push_back(LTNInterfaceOrientation::LandscapeRight);
            else if (s == "UIInterfaceOrientationLandscapeLeft") out.push_back(LTNInterfaceOrientation::LandscapeLeft);
        }
    }
    // The list is never left empty, so the mask built from it has at least one bit set.
    if (out.empty()) out.push_back(LTNInterfaceOrientation::Portrait);
    return out;
}

unsigned LTNViewController::supportedInterfaceOrientations() const {
    unsigned mask = 0;
    // An orientation with the enum value 3 sets bit 3 and adds 8 to the mask. A name listed twice
    // sets the same bit again and changes nothing.
    for (auto o : supportedOrientations_) mask |= 1u << static_cast<int>(o);
    return mask;
}

bool LTNViewController::supportsOrientation(LTNInterfaceOrientation orientation) const {
    return std::find(supportedOrientations_.begin(), supportedOrientations_.end(), orientation) !=
           supportedOrientations_.end();
}

// ---- lifecycle ---------------------------------------------------------------

bool LTNViewController::isUrlEmpty(const std::optional<std::string>& url) {
    // A view showing "about:blank" counts as having no page, the same as one without a URL.
    return !url || url->empty() || *url == "about:blank";
}

bool LTNViewController::checkAndReinitViewUrl() {
    if (!webViewEngine_) return false;
    const std::string current = webViewEngine_->URL();
    const auto start = appUrl();
    // The load happens just when the view is blank and a start page can be found, so a page
    // already showing is left alone. A false isUrlEmpty(start) also proves that start holds a
    // value, which the next line reads.
    if (isUrlEmpty(current) && !isUrlEmpty(start)) {
        webViewEngine_->loadRequest({*start, kStartPageTimeoutSeconds});
        return true;
    }
    return false;
}

void LTNViewController::onAppWillResignActive() {
    // The blank check comes ahead of the event in all four of these handlers, and the event is
    // sent whether or not a reload was started.
    checkAndReinitViewUrl();
    commandDelegate_->evalJs(kResignScript, false);
}

void LTNViewController::onAppWillEnterForeground() {
    checkAndReinitViewUrl();
    commandDelegate_->evalJs(kResumeScript);
}

void LTNViewController::onAppDidBecomeActive() {
    checkAndReinitViewUrl();
    commandDelegate_->evalJs(kActiveScript);
}

void LTNViewController::onAppDidEnterBackground() {
    checkAndReinitViewUrl();
    commandDelegate_->evalJs(kPauseScript, false);
}

void LTNViewController::onAppWillTerminate() { deleteTemporaryFiles(); }

void LTNViewController::deleteTemporaryFiles() {
    // Only the application's private folder; entries are removed without
    // following symlinks.
    const fs::path tmp = paths_.temporary();
    std::error_code ec;
    // symlink_status looks at the entry itself, so a temporary folder that is a link is not taken
    // for a directory, and the contents of its target stay.
    if (!fs::is_directory(fs::symlink_status(tmp, ec))) return;
    for (fs::directory_iterator it(tmp, ec), end; !ec && it != end; it.increment(ec)) {
        // Each entry has its own error, so one that cannot be removed is logged and the loop goes
        // on. An error in ec, from the listing itself, ends the loop.
        std::error_code removeError;
        fs::remove_all(it->path(), removeError);
        if (removeError) logf(msg::kFailedToDelete, it->path().string(), removeError.message());
    }
}

void LTNViewController::didReceiveMemoryWarning() {
    bool pending = false;
    // The loop does not stop at the first busy plugin, so the log names each of them. A single one
    // is enough to hold back the default handling.
    for (const auto& plugin : plugins()) {
        if (plugin->hasPendingOperation) {
            logf(msg::kPendingOperation, plugin->className());
            pending = true;
        }
    }
    if (!pending) defaultMemoryWarningHandling();
}

void LTNViewController::viewWillAppear() { NotificationCenter::shared().post(LTNViewWillAppearNotification, this); }
void LTNViewController::viewDidAppear() { NotificationCenter::shared().post(LTNViewDidAppearNotification, this); }
void LTNViewController::viewWillDisappear() { NotificationCenter::shared().post(LTNViewWillDisappearNotification, this); }
void LTNViewController::viewDidDisappear() { NotificationCenter::shared().post(LTNViewDidDisappearNotification, this); }
void LTNViewController::viewWillLayoutSubviews() {
    NotificationCenter::shared().post(LTNViewWillLayoutSubviewsNotification, this);
}
void LTNViewController::viewDidLayoutSubviews() {
    NotificationCenter::shared().post(LTNViewDidLayoutSubviewsNotification, this);
}
void LTNViewController::viewWillTransitionToSize(double width, double height) {
    // Observers receive the new size as a two-element array, width first.
    NotificationCenter::shared().post(LTNViewWillTransitionToSizeNotification, this, Value::array({width, height}));
}

// ---- teardown ----------------------------------------------------------------

void LTNViewController::teardown() {
    // The destructor calls this too, so after an explicit teardown the second call has to return
    // at once.
    if (tornDown_) return;
    tornDown_ = true;
    // Notifications are cut off first, so no application event can reach the queue or the delegate
    // after they are disposed.
    subscriptions_.clear();
    commandQueue_->dispose();
    commandDelegate_->dispose();
    // Plugins are disposed while still registered and alive; their references are dropped further
    // down.
    for (const auto& plugin : plugins()) plugin->dispose();
    if (trace_) trace_->logSummary();
    if (webViewEngine_) webViewEngine_->loadHTMLString("about:blank", std::nullopt);
    // Background work may still hold plugins; let it finish before they go.
    WorkerPool::shared().drain();
    // This has to stay after the drain: dropping the references earlier could leave a worker
    // holding the last one, and the plugin would then be destroyed on that thread.
    pluginObjects_.clear();
    registrationOrder_.clear();
    // The host lets go of the web view while engineOwner_ still keeps the engine that supplied it.
    // The plain pointer is cleared before the owner, so it does not outlive the object.
    if (hostView_) hostView_->removeWebView();
    webViewEngine_ = nullptr;
    engineOwner_.reset();
}

}  // namespace ltn
