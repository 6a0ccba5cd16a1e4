/*
 * Follows the keyboard through notifications, passes its moments on to the page as script calls
 * and makes room for it on screen. A height goes from a notification to setKeyboardHeight, which
 * stores it and starts a timer; when that fires, updateFrame shrinks the web view or sends the
 * page a resize script, depending on the mode. A second timer delays the hiding event so that a
 * quick reappearance can cancel it. The timer ids are 0 when nothing is pending, and each task
 * clears its own id before doing its work. The page's scroll lock is separate state that is sent
 * again after each page load.
 */
#include "LTNFennelKeyboard.hpp"

#include <cmath>

#include "bridge/LTNCommandDelegate.hpp"
#include "bridge/LTNNotificationNames.hpp"
#include "bridge/LTNPluginHost.hpp"
#include "bridge/LTNPluginResult.hpp"
#include "bridge/LTNPresenter.hpp"
#include "bridge/LTNSettings.hpp"
#include "bridge/LTNWebViewEngineProtocol.hpp"
#include "platform/Format.hpp"
#include "platform/Log.hpp"
#include "platform/MainLoop.hpp"

namespace ltn {

namespace {
constexpr const char* kResizeModeLog = "LTNFennelKeyboard: resize mode %ld";
constexpr const char* kNoResizeLog = "LTNFennelKeyboard: no resize";
constexpr const char* kUpdatingFrameLog = "LTNFennelKeyboard: updating frame";
constexpr const char* kShowing = "Keyboard.fireOnShowing(%d);";
constexpr const char* kShown = "Keyboard.fireOnShow(%d);";
constexpr const char* kHiding = "Keyboard.fireOnHiding();";
constexpr const char* kHidden = "Keyboard.fireOnHide();";
// No separate scroll view on the desktop: while locked, the document's own
// scrolling is put back to the origin on every scroll.
constexpr const char* kScrollLock =
    "(function(on){var l=window.__lanthornScrollLock;if(!l){l=window.__lanthornScrollLock={on:false};"
    "window.addEventListener('scroll',function(){if(l.on&&(window.scrollX||window.scrollY))window.scrollTo(0,0);},"
    "{passive:true});}l.on=on;})(%@);";
constexpr const char* kBlur = "document.activeElement && document.activeElement.blur()";

// The fraction is cut off, so 260.9 gives 260. An object without a numeric height gives 0, which
// later code treats as no keyboard.
int heightOf(const Notification& n) {
    const Value& o = n.object;
    return o.is_object() && o.contains("height") && o["height"].is_number() ? static_cast<int>(o["height"].get<double>()) : 0;
}
double durationOf(const Notification& n) {
    const Value& o = n.object;
    return o.is_object() && o.contains("duration") && o["duration"].is_number() ? o["duration"].get<double>() : 0;
}
// Negative times become 0 before the conversion to unsigned, which would otherwise turn them into
// very long delays. 0.45 seconds gives 450.
unsigned milliseconds(double seconds) { return static_cast<unsigned>(std::lround(std::max(0.0, seconds) * 1000)); }
}  // namespace

LTNFennelKeyboard::LTNFennelKeyboard(LTNWebViewEngineProtocol* engine)
    : LTNPlugin(engine),
      schedule_([](unsigned ms, std::function<void()> task) { return MainLoop::postAfter(ms, std::move(task)); }),
      cancel_([](std::uint32_t id) { MainLoop::cancel(id); }) {
    addAction("hideFormAccessoryBar", &LTNFennelKeyboard::hideFormAccessoryBar);
    addAction("hide", &LTNFennelKeyboard::hide);
    // setResizeMode is overloaded, so the cast is needed to pick the version that takes a command.
    addAction("setResizeMode", static_cast<void (LTNFennelKeyboard::*)(const CommandPtr&)>(&LTNFennelKeyboard::setResizeMode));
    addAction("keyboardStyle", &LTNFennelKeyboard::keyboardStyle);
    addAction("disableScroll", &LTNFennelKeyboard::disableScroll);
}

// Both timer tasks capture this, so a task still waiting must not outlive the object.
LTNFennelKeyboard::~LTNFennelKeyboard() {
    if (frameTimer_) cancel_(frameTimer_);
    if (hideTimer_) cancel_(hideTimer_);
}

// Timer ids belong to the scheduler that issued them, so swap the pair while no timer is pending;
// otherwise the new cancel would receive an id from the old one.
void LTNFennelKeyboard::setTimers(Schedule schedule, Cancel cancel) {
    schedule_ = std::move(schedule);
    cancel_ = std::move(cancel);
}

LTNPresenter* LTNFennelKeyboard::presenter() const { return viewController() ? viewController()->presenter() : nullptr; }

// Settings are read before the observers are added, so the first keyboard notification already
// finds the configured mode. Without a view controller there are no settings, and nothing is
// observed either.
void LTNFennelKeyboard::pluginInitialize() {
    if (!viewController()) return;
    const LTNSettings& prefs = viewController()->settings();
    auto has = [&](const char* key) { return prefs.lanthornSettingForKey(key).has_value(); };
    // Scrolling is locked unless ScrollEnabled is present and true, so leaving the setting out
    // locks it.
    setDisableScroll(!(has("ScrollEnabled") && prefs.lanthornBoolSettingForKey("ScrollEnabled", false)));
    const bool resize = !has("KeyboardResize") || prefs.lanthornBoolSettingForKey("KeyboardResize", true);
    keyboardResizes_ = initialResizeMode(resize, prefs.stringSettingForKey("KeyboardResizeMode").value_or(""));
    if (resize) logf(kResizeModeLog, static_cast<long>(keyboardResizes_));
    else logLine(kNoResizeLog);
    hideFormAccessoryBar_ = !has("HideKeyboardFormAccessoryBar") ||
                            prefs.lanthornBoolSettingForKey("HideKeyboardFormAccessoryBar", true);
    if (auto style = prefs.stringSettingForKey("KeyboardStyle")) keyboardStyle_ = lowercased(*style);
    // Comes after KeyboardStyle on purpose: a true KeyboardAppearanceDark wins over whatever style
    // was named.
    if (has("KeyboardAppearanceDark") && prefs.lanthornBoolSettingForKey("KeyboardAppearanceDark", false))
        keyboardStyle_ = "dark";

    auto& center = NotificationCenter::shared();
    subscriptions_.push_back(center.addObserver(LTNKeyboardWillShowNotification, nullptr, [this](const Notification& n) {
        keyboardWillShow(heightOf(n), durationOf(n));
    }));
    subscriptions_.push_back(center.addObserver(LTNKeyboardDidShowNotification, nullptr,
                                                [this](const Notification& n) { keyboardDidShow(heightOf(n)); }));
    subscriptions_.push_back(center.addObserver(LTNKeyboardWillHideNotification, nullptr,
                                                [this](const Notification&) { keyboardWillHide(); }));
    subscriptions_.push_back(center.addObserver(LTNKeyboardDidHideNotification, nullptr,
                                                [this](const Notification&) { keyboardDidHide(); }));
    // Each new page starts with the lock as it stands.
    subscriptions_.push_back(center.addObserver(LTNPageDidLoadNotification, nullptr, [this](const Notification& n) {
        // Other web views can post this notification too; only a load in the plugin's own view
        // needs the lock sent again.
        if (n.sender == webView()) applyScrollLock();
    }));
}

void LTNFennelKeyboard::onReset() {}

void LTNFennelKeyboard::evalJs(const std::string& script) {
    if (auto* delegate = commandDelegate()) delegate->evalJs(script);
}

// ---- the keyboard's moments ---------------------------------------------------

void LTNFennelKeyboard::keyboardWillShow(int height, double durationSeconds) {
    // When focus moves straight from one field to another, a hide may be followed at once by a
    // show. Dropping the pending task spares the page a hiding event for a keyboard that stays.
    if (hideTimer_) {
        cancel_(hideTimer_);
        hideTimer_ = 0;
    }
    // The frame changes 0.2 seconds after the keyboard's animation ends: a duration of 0.25 waits
    // 450 ms. The showing event is sent at once.
    setKeyboardHeight(height, durationSeconds + 0.2);
    evalJs(fmt(kShowing, height));
}

void LTNFennelKeyboard::keyboardDidShow(int height) { evalJs(fmt(kShown, height)); }

void LTNFennelKeyboard::keyboardWillHide() {
    // The short delay of 10 ms leaves time for a following show to replace the height, so the web
    // view does not grow and shrink again between two fields.
    setKeyboardHeight(0, 0.01);
    if (hideTimer_) cancel_(hideTimer_);
    // A delay of 0 still goes through the scheduler, which gives keyboardWillShow its chance to
    // cancel.
    hideTimer_ = schedule_(0, [this] {
        hideTimer_ = 0;
        evalJs(kHiding);
    });
}

void LTNFennelKeyboard::keyboardDidHide() { evalJs(kHidden); }

void LTNFennelKeyboard::setKeyboardHeight(int height, double delaySeconds) {
    // In mode None the height is not even stored, so paddingBottom_ stays 0. An unchanged height
    // returns before the timer is touched, leaving an update already under way to finish.
    if (keyboardResizes_ == KeyboardResizeMode::None || height == paddingBottom_) return;
    paddingBottom_ = height;
    // At most one frame update is pending. The task reads paddingBottom_ when it fires, so the
    // latest height is the one applied.
    if (frameTimer_) {
        cancel_(frameTimer_);
        frameTimer_ = 0;
    }
    if (delaySeconds <= 0) {
        updateFrame();
        return;
    }
    frameTimer_ = schedule_(milliseconds(delaySeconds), [this] {
        frameTimer_ = 0;
        updateFrame();
    });
}

void LTNFennelKeyboard::updateFrame() {
    logDetail(kUpdatingFrameLog);
    LTNPresenter* p = presenter();
    if (!p) return;
    switch (keyboardResizes_) {
    case KeyboardResizeMode::Native: applyFrame(paddingBottom_); break;
    case KeyboardResizeMode::Body:
    case KeyboardResizeMode::Fennel: {
        const LTNDeviceChrome chrome = p->deviceChrome();
        // The smaller side is the bar's thickness whichever way the window is turned.
        const double smaller = std::min(chrome.statusBar.width, chrome.statusBar.height);
        evalJs(keyboardResizeScript(keyboardResizes_, paddingBottom_, smaller, static_cast<int>(chrome.window.height)));
        break;
    }
    case KeyboardResizeMode::None: break;
    }
}

void LTNFennelKeyboard::applyFrame(int padding) {
    LTNPresenter* p = presenter();
    if (!p) return;
    const LTNRect window = p->deviceChrome().window;
    // The position of the current frame is kept and the size is worked out from the whole window,
    // so repeated calls do not add up. With a window height of 800, y at 20 and a padding of 300,
    // the height is 480; it never goes below 0.
    const LTNRect current = p->webViewFrame().value_or(window);
    p->setWebViewFrame(LTNRect{current.x, current.y, window.width - current.x,
                               std::max(0.0, window.height - current.y - padding)});
}

// ---- actions ---------------------------------------------------------------------

void LTNFennelKeyboard::hideFormAccessoryBar(const CommandPtr& command) {
    if (const Value* v = command->argumentPtr(0)) hideFormAccessoryBar_ = isKind(*v, ValueKind::Number) && boolValue(*v);
    sendResult(LTNPluginResult::messageAsBool(LTNCommandStatus::Ok, hideFormAccessoryBar_), command);
}

void LTNFennelKeyboard::hide(const CommandPtr&) {
    // Ending the edit takes the focus away: the host hides its keyboard.
    if (auto* engine = webViewEngine()) engine->evaluateJavaScript(kBlur, nullptr);
}

void LTNFennelKeyboard::setResizeMode(const CommandPtr& command) {
    const Value* v = command->argumentPtr(0);
    // A missing argument or one that is not a string becomes empty text, which selects None.
    setResizeMode(actionResizeMode(v && v->is_string() ? v->get_ref<const std::string&>() : std::string()));
}

void LTNFennelKeyboard::setResizeMode(KeyboardResizeMode mode) {
    const KeyboardResizeMode old = keyboardResizes_;
    if (mode == old) return;
    if (paddingBottom_ > 0) {
        // The keyboard is up: undo what the old mode reserved before the new
        // one takes over, or the web view stays shrunk for good.
        if (frameTimer_) {
            cancel_(frameTimer_);
            frameTimer_ = 0;
        }
        if (old == KeyboardResizeMode::Native) {
            // A padding of 0 gives the web view back its full height before another mode reserves
            // space in its own way.
            applyFrame(0);
        } else if (old != KeyboardResizeMode::None) {
            const LTNDeviceChrome chrome = presenter() ? presenter()->deviceChrome() : LTNDeviceChrome{};
            evalJs(keyboardResizeScript(old, 0, std::min(chrome.statusBar.width, chrome.statusBar.height),
                                        static_cast<int>(chrome.window.height)));
        }
        keyboardResizes_ = mode;
        // None ignores later height changes, including the hide. A height left here would survive
        // it, and a later switch to another mode would reserve room for a keyboard that is gone.
        if (mode == KeyboardResizeMode::None) paddingBottom_ = 0;
        else updateFrame();
        return;
    }
    // Nothing is reserved, so the mode is just recorded and takes effect at the next change of
    // height.
    keyboardResizes_ = mode;
}

void LTNFennelKeyboard::keyboardStyle(const CommandPtr& command) {
    const Value* v = command->argumentPtr(0);
    keyboardStyle_ = lowercased(v && v->is_string() ? v->get_ref<const std::string&>() : std::string("light"));
}

void LTNFennelKeyboard::disableScroll(const CommandPtr& command) {
    const Value* v = command->argumentPtr(0);
    // No argument, or null, leaves the lock as it is instead of counting as false.
    if (!v || v->is_null()) return;
    setDisableScroll(boolValue(*v));
}

void LTNFennelKeyboard::setDisableScroll(bool disable) {
    // An unchanged value sends no script; a newly loaded page is served by the page-load observer
    // instead.
    if (disable == disableScroll_) return;
    disableScroll_ = disable;
    applyScrollLock();
}

// The script adds its scroll listener once per page and keeps the flag on window, so further calls
// only switch the flag. A new page has a new window object without either, hence the call after
// each load.
void LTNFennelKeyboard::applyScrollLock() {
    if (auto* engine = webViewEngine()) engine->evaluateJavaScript(fmt(kScrollLock, disableScroll_ ? "true" : "false"), nullptr);
}

}  // namespace ltn
