#pragma once
// The window side of the host controller: the launch view over the web view,
// and the presenter for plugins' screens. The desktop shell implements it
// with GTK; tests record the calls.
#include <optional>
#include <string>

#include "LTNGeometry.hpp"
#include "platform/NativeView.hpp"

namespace ltn {

class LTNPresenter;
class LTNSettings;

class LTNHostView {
public:
    virtual ~LTNHostView() = default;

    virtual LTNRect bounds() const = 0;
    virtual bool hasLaunchView() const = 0;
    // A plain launch view at opacity 0 over everything, with the named launch
    // screen (a GtkBuilder file or picture in the bundle) inside when given.
    virtual void createLaunchView(const std::optional<std::string>& launchScreenName) = 0;
    virtual void setLaunchViewOpacity(double opacity) = 0;
    virtual void animateLaunchViewOpacity(double target, double durationMs) = 0;

    // Puts the web view behind everything, stretched with the window.
    virtual void addWebView(NativeView* webView) = 0;
    virtual void removeWebView() = 0;
    // "Hidden" keeps the web view mapped under the launch view so the page
    // is not throttled while it loads.
    virtual void setWebViewHidden(bool hidden) = 0;
    virtual void setBackgroundColor(const std::string& color) = 0;

    virtual LTNPresenter& presenter() = 0;

    // The preferences are read: the simulated device chrome takes its sizes
    // ("LanthornStatusBarHeight", "LanthornSafeAreaTop",
    // "LanthornKeyboardHeight") where the command line gave none.
    virtual void applyDevicePreferences(const LTNSettings&) {}
};

}  // namespace ltn
