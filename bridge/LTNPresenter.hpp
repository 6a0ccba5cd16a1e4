#pragma once
// Full-window native screens over the web view, for plugins: a screen a
// plugin's toolkit code made is shown above everything presented so far and
// goes away when dismissed. Also the parent window for dialogs and where the
// device chrome sits. The desktop shell implements it with GTK; unit tests
// record the calls.
#include <functional>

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
// desktop window has no status bar and no on-screen keyboard: both are empty
// strips at the window's top and bottom edges.
struct LTNDeviceChrome {
    LTNRect window;
    LTNRect statusBar;
    LTNRect keyboard;
};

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
};

}  // namespace ltn
