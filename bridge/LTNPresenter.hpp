#pragma once
// Full-window native screens over the web view, for plugins: a screen a
// plugin's toolkit code made is shown above everything presented so far and
// goes away when dismissed. Also the parent window for dialogs and where the
// device chrome sits. The desktop shell implements it with GTK; unit tests
// record the calls.
#include <functional>
#include <optional>
#include <string>

#include "LTNGeometry.hpp"
#include "platform/NativeView.hpp"

namespace ltn {

struct LTNPresentOptions {
    // Runs once the screen is gone, however it went: dismissed by the plugin,
    // by Escape, or with the window. The screen must not be used after it.
    std::function<void()> onDismissed;
    // Escape dismisses the screen (the desktop's stand-in for a Done button).
    bool dismissOnEscape = true;
};

// Where the device's own chrome covers the window, in window coordinates. A
// desktop window has no status bar and no on-screen keyboard unless asked for
// (preferences, --status-bar-height...): both are then empty strips at the
// window's top and bottom edges. A hidden status bar or keyboard is empty too.
struct LTNDeviceChrome {
    LTNRect window;
    LTNRect statusBar;
    LTNRect keyboard;
    double safeAreaTop = 0;
};

// What the host window draws for the status bar.
struct LTNStatusBarState {
    bool visible = true;
    int style = 0;  // 0 dark text, 1 light text
    // Shown behind the bar when the web view does not extend under it.
    bool stripShown = false;
    std::string stripColor = "#000000";  // CSS colour
    bool operator==(const LTNStatusBarState&) const = default;
};

// The on-screen keyboard stand-in's moments, posted by the host window with
// {"height": px, "duration": seconds of its animation}.
inline constexpr const char* LTNKeyboardWillShowNotification = "LTNKeyboardWillShowNotification";
inline constexpr const char* LTNKeyboardDidShowNotification = "LTNKeyboardDidShowNotification";
inline constexpr const char* LTNKeyboardWillHideNotification = "LTNKeyboardWillHideNotification";
inline constexpr const char* LTNKeyboardDidHideNotification = "LTNKeyboardDidHideNotification";
// The engine's page moved its focus onto (true) or off (false) an editable
// element; the host window shows or hides the keyboard stand-in.
inline constexpr const char* LTNEditableFocusNotification = "LTNEditableFocusNotification";

class LTNPresenter {
public:
    virtual ~LTNPresenter() = default;

    // Takes a reference to `screen` and cross-fades it in on top. Presenting a
    // screen that is already shown does nothing.
    virtual void present(NativeView* screen, LTNPresentOptions options = {}) = 0;
    // Cross-fades back to what lies below and releases the screen; its
    // onDismissed runs. Screens that are not presented are ignored.
    virtual void dismiss(NativeView* screen) = 0;
    virtual bool isPresented(NativeView* screen) const = 0;
    // The screen on top, or null when the web view shows.
    virtual NativeView* topScreen() const = 0;

    // The window that dialogs and transient windows belong to.
    virtual NativeWindow* parentWindow() const = 0;
    virtual LTNDeviceChrome deviceChrome() const = 0;
    // The page dialogs (alert, confirm, prompt) of a web view a plugin made
    // are answered as the host's own are, titled `title`. Without it the
    // engine's built-in dialogs answer.
    virtual void answerScriptDialogs(NativeView* webView, const std::string& title) {
        (void)webView;
        (void)title;
    }

    // The simulated device chrome, owned by the host window. A presenter
    // without chrome (a plain window) keeps the defaults: no bar, no keyboard,
    // the web view over the whole window.
    virtual void setStatusBar(const LTNStatusBarState& state) { (void)state; }
    virtual LTNStatusBarState statusBar() const { return {}; }
    // A click on the status bar runs `handler` (one at a time; empty: none).
    virtual void setStatusBarTapHandler(std::function<void()> handler) { (void)handler; }
    // Where the web view lies in the window; nothing: the whole window. The
    // edges' distances to the window's keep when the window is resized.
    virtual void setWebViewFrame(std::optional<LTNRect> frame) { (void)frame; }
    virtual std::optional<LTNRect> webViewFrame() const { return std::nullopt; }
    // The on-screen keyboard stand-in: shown with the configured height (an
    // empty strip when that is 0), or hidden.
    virtual void setKeyboardShown(bool shown) { (void)shown; }
    // The launch view over the web view, when the window has one, fades in
    // (true) or out over `durationMs`.
    virtual void fadeLaunchScreen(bool shown, double durationMs) {
        (void)shown;
        (void)durationMs;
    }
};

}  // namespace ltn
