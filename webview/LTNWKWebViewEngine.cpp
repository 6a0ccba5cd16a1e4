/*
 * Serves the application from a scheme of its own out of a folder that can be swapped while it
 * runs, on top of the base engine's web view. pluginInitialize picks the starting folder and then
 * lets the base class build the view; that build calls back into makeOrigin and extraPageScripts
 * here. From then on basePath_ is the shared state: setServerBasePath changes it and loads the
 * page anew, getServerBasePath reports it, and persistServerBasePath writes its name to the same
 * store that getStartPath is given at start.
 */
#include "LTNWKWebViewEngine.hpp"

#include <glib.h>

#include "FNLWebRoot.hpp"
#include "bridge/LTNPluginFactory.hpp"
#include "bridge/LTNPluginHost.hpp"
#include "bridge/LTNSettings.hpp"
#include "platform/AppBundle.hpp"
#include "platform/AppPaths.hpp"
#include "platform/Format.hpp"
#include "platform/Log.hpp"
#include "platform/Url.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/WholeFile.hpp"

namespace ltn {
namespace fs = std::filesystem;

namespace {
constexpr const char* kTryingPolyfill = "LTNWKWebViewEngine: trying to inject XHR polyfill";
constexpr const char* kPluginMissing = "LTNWKWebViewEngine: WK plugin was not found";
constexpr const char* kPluginUnreadable = "LTNWKWebViewEngine: WK plugin can not be loaded: %@";
constexpr const char* kServerURLScript = "window.WEBVIEW_SERVER_URL = '%@';";
constexpr const char* kKeyboardScript =
    "window.Fennel = window.Fennel || {};window.Fennel.keyboardPlugin=true;window.Fennel.keyboardResizes=%@";
constexpr const char* kAutoInjecting = "LTNWKWebViewEngine: auto injecting lanthorn";
constexpr const char* kBridgeMissing = "LTNWKWebViewEngine: lanthorn.js WAS NOT FOUND";
constexpr const char* kBridgeUnreadable = "LTNWKWebViewEngine: lanthorn.js can not be loaded: %@";
constexpr const char* kPathPrefixCall = "var pathPrefix = findLanthornPath();";
constexpr const char* kRootRefused = "LTNWKWebViewEngine: refused web root '%@': not a folder inside %@";
constexpr const char* kSnapshotDropped = "LTNWKWebViewEngine: serving the packaged folder: %@";
constexpr const char* kHandleStopScroll = "LTNWKWebViewEngine: handleStopScroll";
// WebKitGTK scrolls inside the web process: a scroll to where the page
// stands ends a running smooth or kinetic scroll there.
constexpr const char* kStopScrollScript =
    "(function () { var e = document.scrollingElement;"
    " if (e) e.scrollTo({ left: e.scrollLeft, top: e.scrollTop, behavior: 'instant' }); })();"
    "window.FennelStopScroll.fire()";

// A bundle file as UTF-8 text; the log line for a missing or unreadable one.
std::optional<std::string> readBundleText(const fs::path& file, const char* missing, const char* unreadable) {
    // With an error_code the lookup does not throw, so a path that cannot be examined is reported
    // as missing like an absent one.
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        logLine(missing);
        return std::nullopt;
    }
    auto read = readWholeFile(file);
    if (!read.contents) {
        logf(unreadable, read.error);
        return std::nullopt;
    }
    // The length is passed explicitly, so a NUL byte inside the file fails the check as well. Text
    // that passes is therefore not cut short when it is later handed to WebKit as a C string.
    if (!g_utf8_validate(read.contents->data(), static_cast<gssize>(read.contents->size()), nullptr)) {
        logf(unreadable, "not UTF-8 text");
        return std::nullopt;
    }
    return std::move(read.contents);
}
}  // namespace

std::optional<std::string> keyboardFlagsScript(const LTNPluginHost& host) {
    if (!host.hasPluginClass("LTNFennelKeyboard")) return std::nullopt;
    // An absent KeyboardResize means the keyboard resizes the page; a present one decides by its
    // boolean value, with true as the fallback.
    const bool resizes = !host.settings().lanthornSettingForKey("KeyboardResize") ||
                         host.settings().lanthornBoolSettingForKey("KeyboardResize", true);
    return fmt(kKeyboardScript, resizes ? "true" : "false");
}

LTNWKWebViewEngine::LTNWKWebViewEngine(const LTNRect& frame) : LTNWebViewEngine(frame) {
    addAction("setServerBasePath", &LTNWKWebViewEngine::setServerBasePath);
    addAction("getServerBasePath", &LTNWKWebViewEngine::getServerBasePath);
    addAction("persistServerBasePath", &LTNWKWebViewEngine::persistServerBasePath);
}

LTNWKWebViewEngine::~LTNWKWebViewEngine() = default;

LTNEngineOrigin LTNWKWebViewEngine::makeOrigin(const LTNSettings& prefs) const {
    LTNEngineOrigin o;
    o.fileMode = false;
    o.scheme = fennelScheme(prefs.stringSettingForKey("iosScheme"));
    o.host = prefs.stringSettingForKey("Hostname").value_or("localhost");
    o.assetsURL = fmt("%@://%@", o.scheme, o.host);
    return o;
}

// Holds a usable address only once build() has filled in the origin; the callers here run during
// that build or after it.
std::string LTNWKWebViewEngine::localServer() const { return origin().assetsURL; }

// The folder is chosen before the base call but handed over after it. The base call creates the
// scheme handler, and setServedWebRoot does nothing while there is no handler, so an earlier call
// would be lost.
void LTNWKWebViewEngine::pluginInitialize() {
    LTNPluginHost& host = *viewController();
    store_ = UserDefaults::host(host.appPaths());
    const LTNSettings& prefs = host.settings();
    StartPathInputs inputs;
    inputs.disableDeploy = prefs.lanthornSettingForKey("DisableDeploy") && prefs.lanthornBoolSettingForKey("DisableDeploy", false);
    inputs.versionCode = host.bundle().infoString("CFBundleVersion");
    inputs.versionName = host.bundle().infoString("CFBundleShortVersionString");
    inputs.packagedRoot = host.bundle().root() / "www";
    inputs.snapshots = snapshotsFolder(host.appPaths().library());
    const StartPath start = getStartPath(*store_, inputs);
    if (start.dropped) logf(kSnapshotDropped, *start.dropped);
    basePath_ = start.root;
    LTNWebViewEngine::pluginInitialize();
    setServedWebRoot(basePath_);
}

// The base class adds these after its own scripts, in the order returned, to run in the page's own
// world at document start. A file that is missing or unreadable is logged and left out; the others
// are still returned.
std::vector<std::string> LTNWKWebViewEngine::extraPageScripts() {
    std::vector<std::string> scripts;
    LTNPluginHost& host = *viewController();
    const fs::path www = host.bundle().root() / "www";
    logLine(kTryingPolyfill);
    if (auto support = readBundleText(www / "wk-plugin.js", kPluginMissing, kPluginUnreadable)) {
        // A newline first: a file ending in a // comment must not swallow the assignment.
        scripts.push_back(*support + "\n" + fmt(kServerURLScript, localServer()));
    }
    if (auto keyboard = keyboardFlagsScript(host)) scripts.push_back(std::move(*keyboard));
    if (host.settings().lanthornSettingForKey("AutoInjectLanthorn") &&
        host.settings().lanthornBoolSettingForKey("AutoInjectLanthorn", false)) {
        logLine(kTryingPolyfill);
        if (auto bridge = readBundleText(www / "lanthorn.js", kBridgeMissing, kBridgeUnreadable)) {
            // The bridge finds its plugin scripts below the web root.
            const std::string prefix = "var pathPrefix = " + jsStringLiteral(localServer() + "/") + ";";
            if (auto at = bridge->find(kPathPrefixCall); at != std::string::npos)
                bridge->replace(at, std::string_view(kPathPrefixCall).size(), prefix);
            scripts.push_back(*bridge);
            logLine(kAutoInjecting);
        }
    }
    return scripts;
}

bool LTNWKWebViewEngine::opensInSystem(const std::string& url) const {
    // Lowercasing lets "TEL:123" match as tel. Without a colon find gives npos and the whole text
    // lands in scheme, so the npos test below is what keeps a bare "tel" from matching.
    const std::string scheme = lowercased(url.substr(0, url.find(':')));
    return url.find(':') != std::string::npos &&
           (scheme == "tel" || scheme == "mailto" || scheme == "facetime" || scheme == "sms" || scheme == "maps");
}

void LTNWKWebViewEngine::stopScroll() {
    logLine(kHandleStopScroll);
    // No completion is passed, so nothing waits for the script. The scroll and the page's callback
    // share one script, which keeps them in that order.
    evaluateJavaScript(kStopScrollScript, nullptr);
}

const char* LTNWKWebViewEngine::reloadingLine() const { return "LTNWKWebViewEngine reloading!"; }
const char* LTNWKWebViewEngine::usingLine() const { return "Using Fennel WKWebView"; }

void LTNWKWebViewEngine::loadRequest(const LTNURLRequest& request) {
    if (isFileURL(request.url) && viewController()) {
        // The start page is the bare origin; the asset handler serves it at "/".
        const auto& roots = viewController()->roots();
        const std::string withoutExtras = request.url.substr(0, request.url.find_first_of("?#"));
        // Gives null for a URI it cannot convert. The path is then empty, matches no start page,
        // and the request falls through to the base class.
        gchar* file = g_filename_from_uri(withoutExtras.c_str(), nullptr, nullptr);
        const std::string path = file ? file : "";
        g_free(file);
        if (roots.startPageFile && !path.empty() && path == roots.startPageFile->string()) {
            const std::size_t extras = request.url.find_first_of("?#");
            loadURL(localServer() + "/" + (extras == std::string::npos ? "" : request.url.substr(extras)),
                    request.timeoutSeconds);
            return;
        }
    }
    LTNWebViewEngine::loadRequest(request);
}

// ---- the web root ---------------------------------------------------------------

void LTNWKWebViewEngine::setServerBasePath(const CommandPtr& command) {
    const std::string path = command->stringArgument(0);
    const fs::path snapshots = snapshotsFolder(viewController()->appPaths().library());
    const fs::path packaged = viewController()->bundle().root() / "www";
    // equivalent compares the folders themselves, so another spelling of the packaged path is
    // accepted, and a path that does not exist gives false instead of throwing. The root then
    // takes the spelling of packaged, which the plain == in persistServerBasePath relies on.
    std::error_code ec;
    auto root = snapshotRoot(path, snapshots);
    // Back to the packaged folder is allowed too.
    if (!root && !path.empty() && fs::equivalent(fs::path(path), packaged, ec)) root = packaged;
    if (!root) {
        // A page choosing "/" or the home folder must not get it served.
        logf(kRootRefused, path, snapshots.string());
        sendError(command, "not a snapshot folder: " + path);
        return;
    }
    // The handler is switched before the load, so the new page already comes from the new folder.
    // A timeout of 0 arms no timer.
    basePath_ = *root;
    setServedWebRoot(basePath_);
    loadURL(localServer(), 0);
}

void LTNWKWebViewEngine::getServerBasePath(const CommandPtr& command) { sendOk(command, basePath_.string()); }

void LTNWKWebViewEngine::persistServerBasePath(const CommandPtr& command) {
    (void)command;
    // The store is opened in pluginInitialize; before that there is nothing to write to.
    if (!store_) return;
    const fs::path packaged = viewController()->bundle().root() / "www";
    // The packaged folder is stored as "" (no snapshot); anything else by name.
    const std::string name = basePath_ == packaged ? std::string() : basePath_.filename().string();
    // A folder whose name does not pass as a snapshot name is not recorded, and the stored choice
    // stays as it was.
    if (!name.empty() && !isSnapshotName(name)) return;
    store_->set(kServerBasePathKey, name);
}

}  // namespace ltn
