/*
 * Turns page actions, preferences and clicks on the bar into the presenter's status bar state and
 * the web view's frame. Each setter reads the presenter's whole state, changes its own fields and
 * writes it back, so the other fields survive. The overlay and visibility flags together decide
 * whether the strip shows, and a change to either lays the web view out again. Events reach the
 * page only after `_ready` has stored its callback id, and stop when a reset clears it.
 */
#include "LTNStatusBar.hpp"

#include "bridge/LTNCommandDelegate.hpp"
#include "bridge/LTNPluginHost.hpp"
#include "bridge/LTNPluginResult.hpp"
#include "bridge/LTNPresenter.hpp"
#include "bridge/LTNSettings.hpp"
#include "bridge/LTNWebViewEngineProtocol.hpp"

namespace ltn {

LTNStatusBar::LTNStatusBar(LTNWebViewEngineProtocol* engine) : LTNPlugin(engine) {
    addAction("_ready", &LTNStatusBar::ready);
    addAction("overlaysWebView", &LTNStatusBar::overlaysWebView);
    addAction("styleDefault", &LTNStatusBar::styleDefault);
    addAction("styleLightContent", &LTNStatusBar::styleLightContent);
    // Both black styles share the light content handler, matching the style names, which also map
    // all three to 1.
    addAction("styleBlackTranslucent", &LTNStatusBar::styleLightContent);
    addAction("styleBlackOpaque", &LTNStatusBar::styleLightContent);
    addAction("backgroundColorByName", &LTNStatusBar::backgroundColorByName);
    addAction("backgroundColorByHexString", &LTNStatusBar::backgroundColorByHexString);
    addAction("hide", &LTNStatusBar::hide);
    addAction("show", &LTNStatusBar::show);
}

LTNStatusBar::~LTNStatusBar() {
    // The tap handler points at this plugin.
    if (auto* p = viewController() ? presenter() : nullptr) p->setStatusBarTapHandler(nullptr);
}

LTNPresenter* LTNStatusBar::presenter() const { return viewController() ? viewController()->presenter() : nullptr; }

// Applies colour and style but does no layout: the web view keeps its frame until the page asks.
// The overlay preference is left for `_ready`. A presenter exists only with a view controller, so
// the early return also covers the settings access below.
void LTNStatusBar::pluginInitialize() {
    LTNPresenter* p = presenter();
    if (!p) return;
    const LTNSettings& prefs = viewController()->settings();
    overlays_ = true;
    if (auto hex = prefs.stringSettingForKey("StatusBarBackgroundColor")) {
        // The preference skips the action's length check.
        if (auto color = hexStatusBarColor(*hex, false)) setStripColor(*color);
    }
    if (auto style = prefs.stringSettingForKey("StatusBarStyle")) {
        if (auto s = statusBarStyleNamed(*style)) setStyle(*s);
    }
    scrollsToTop_ = prefs.lanthornSettingForKey("StatusBarDefaultScrollToTop") &&
                    prefs.lanthornBoolSettingForKey("StatusBarDefaultScrollToTop", false);
    p->setStatusBarTapHandler([this] { tapped(); });
    // Takes over the presenter's current visibility, since the bar may already be hidden when the
    // plugin starts.
    visible_ = p->statusBar().visible;
}

void LTNStatusBar::fireEvent(Value message) {
    if (!eventsCallbackId_ || !commandDelegate()) return;
    LTNPluginResult result = message.is_boolean() ? LTNPluginResult::messageAsBool(LTNCommandStatus::Ok, message.get<bool>())
                                                  : LTNPluginResult::messageAsDictionary(LTNCommandStatus::Ok, message);
    // One callback id serves every event until the reset, so it must stay open after each result.
    result.setKeepCallbackAsBool(true);
    commandDelegate()->sendPluginResult(std::move(result), eventsCallbackId_);
}

void LTNStatusBar::tapped() {
    fireEvent(Value{{"type", "tap"}});
    if (scrollsToTop_ && webViewEngine()) webViewEngine()->evaluateJavaScript("window.scrollTo(0, 0);", nullptr);
}

void LTNStatusBar::ready(const CommandPtr& command) {
    // The id must be stored before the first event, or fireEvent would drop the initial
    // visibility.
    eventsCallbackId_ = command->callbackId();
    LTNPresenter* p = presenter();
    fireEvent(Value(p ? p->statusBar().visible : false));
    const LTNSettings& prefs = viewController()->settings();
    if (prefs.lanthornSettingForKey("StatusBarOverlaysWebView")) {
        const bool overlays = prefs.lanthornBoolSettingForKey("StatusBarOverlaysWebView", false);
        setStatusBarOverlaysWebView(overlays);
        // The setter returns early when the value is unchanged, as it is for true at the start, so
        // the layout is requested here as well.
        if (overlays) resizeWebView();
    }
}

void LTNStatusBar::overlaysWebView(const CommandPtr& command) {
    // A missing argument also means true: the left side of the test below is then true and the
    // null pointer is never dereferenced. The number 0 gives false.
    const Value* v = command->argumentPtr(0);
    // A non-number counts as true.
    const bool overlays = !(v && isKind(*v, ValueKind::Number)) || boolValue(*v);
    setStatusBarOverlaysWebView(overlays);
}

void LTNStatusBar::setStatusBarOverlaysWebView(bool overlays) {
    if (overlays == overlays_) return;
    overlays_ = overlays;
    if (LTNPresenter* p = presenter()) {
        LTNStatusBarState state = p->statusBar();
        // The strip is needed only when the web view stays below a visible bar.
        state.stripShown = !overlays && visible_;
        p->setStatusBar(state);
    }
    resizeWebView();
}

void LTNStatusBar::styleDefault(const CommandPtr&) { setStyle(0); }
void LTNStatusBar::styleLightContent(const CommandPtr&) { setStyle(1); }

void LTNStatusBar::setStyle(int style) {
    LTNPresenter* p = presenter();
    if (!p) return;
    LTNStatusBarState state = p->statusBar();
    state.style = style;
    p->setStatusBar(state);
}

void LTNStatusBar::backgroundColorByName(const CommandPtr& command) {
    const Value* v = command->argumentPtr(0);
    // A missing or non-string argument means black, while an unknown name leaves the current
    // colour in place.
    const std::string name = v && v->is_string() ? v->get<std::string>() : "black";
    if (auto color = namedStatusBarColor(name)) setStripColor(*color);
}

void LTNStatusBar::backgroundColorByHexString(const CommandPtr& command) {
    const Value* v = command->argumentPtr(0);
    const std::string text = v && v->is_string() ? v->get<std::string>() : "#000000";
    if (auto color = hexStatusBarColor(text, true)) setStripColor(*color);
}

void LTNStatusBar::setStripColor(const StatusBarColor& color) {
    color_ = color;
    LTNPresenter* p = presenter();
    if (!p) return;
    LTNStatusBarState state = p->statusBar();
    state.stripColor = cssColor(color);
    p->setStatusBar(state);
}

void LTNStatusBar::hide(const CommandPtr&) { setShown(false); }
void LTNStatusBar::show(const CommandPtr&) { setShown(true); }

void LTNStatusBar::setShown(bool shown) {
    visible_ = shown;
    LTNPresenter* p = presenter();
    if (!p) return;
    LTNStatusBarState state = p->statusBar();
    // Compares with the presenter's state, because visible_ has already been overwritten. A
    // repeated hide stops here, with no second layout or event.
    if (state.visible == shown) return;
    state.visible = shown;
    state.stripShown = shown && !overlays_;
    p->setStatusBar(state);
    resizeWebView();
    fireEvent(Value(shown));
}

void LTNStatusBar::resizeWebView() {
    LTNPresenter* p = presenter();
    if (!p) return;
    ++layouts_;
    // The chrome is read at this point, so callers write the new bar state first; a hidden bar
    // then counts as height 0. With a 390 by 844 window and a 44 high bar that is not overlaid,
    // the frame starts at 44 and is 800 high.
    const LTNDeviceChrome chrome = p->deviceChrome();
    const double top = webViewTop(chrome.statusBar.height, chrome.safeAreaTop, overlays_);
    p->setWebViewFrame(LTNRect{0, top, chrome.window.width, chrome.window.height - top});
}

}  // namespace ltn
