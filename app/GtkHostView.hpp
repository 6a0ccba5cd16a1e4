#pragma once
// The window's view tree: a GtkStack whose first page is the web view with
// the launch view over it in a GtkOverlay, and whose later pages are the
// screens plugins present, cross-faded in and out. The web view stays mapped
// while "hidden" so the page loads at full speed; a faded launch view stops
// taking input.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge/LTNHostView.hpp"
#include "bridge/LTNPresenter.hpp"
#include "platform/SignalScope.hpp"

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkWidget GtkWidget;
typedef struct _GtkCssProvider GtkCssProvider;
typedef struct _GtkEventController GtkEventController;

namespace ltn {

class AppBundle;

// The simulated device chrome's sizes in logical pixels; all 0 is a plain
// desktop window.
struct DeviceChromeSizes {
    double statusBarHeight = 0;
    double safeAreaTop = 0;
    double keyboardHeight = 0;
};

class GtkHostView : public LTNHostView, public LTNPresenter {
public:
    static constexpr unsigned kCrossFadeMs = 200;

    GtkHostView(GtkWindow* window, const AppBundle& bundle);
    ~GtkHostView() override;

    LTNRect bounds() const override;
    bool hasLaunchView() const override { return launchView_ != nullptr; }
    void createLaunchView(const std::optional<std::string>& launchScreenName) override;
    void setLaunchViewOpacity(double opacity) override;
    void animateLaunchViewOpacity(double target, double durationMs) override;
    void addWebView(NativeView* webView) override;
    void removeWebView() override;
    void setWebViewHidden(bool hidden) override;
    void setBackgroundColor(const std::string& color) override;
    LTNPresenter& presenter() override { return *this; }

    void present(NativeView* screen, LTNPresentOptions options = {}) override;
    void dismiss(NativeView* screen) override;
    bool isPresented(NativeView* screen) const override;
    NativeView* topScreen() const override;
    NativeWindow* parentWindow() const override;
    LTNDeviceChrome deviceChrome() const override;
    void answerScriptDialogs(NativeView* webView, const std::string& title) override;
    void setStatusBar(const LTNStatusBarState& state) override;
    LTNStatusBarState statusBar() const override { return statusBar_; }
    void setStatusBarTapHandler(std::function<void()> handler) override { tapHandler_ = std::move(handler); }
    void setWebViewFrame(std::optional<LTNRect> frame) override;
    void fadeLaunchScreen(bool shown, double durationMs) override { animateLaunchViewOpacity(shown ? 1.0 : 0.0, durationMs); }
    std::optional<LTNRect> webViewFrame() const override { return webViewFrame_; }
    void setKeyboardShown(bool shown) override;

    void applyDevicePreferences(const LTNSettings& prefs) override;
    // An editable element of the page took (or lost) the focus: the keyboard
    // stand-in shows (hides), posting the keyboard notifications around its
    // animation.
    void editableFocusChanged(bool focused);
    static constexpr unsigned kKeyboardAnimationMs = 250;
    // Sizes from the command line; they win over the preferences.
    void configureDeviceChrome(const DeviceChromeSizes& sizes, bool fromCommandLine[3]);
    const DeviceChromeSizes& deviceChromeSizes() const { return chromeSizes_; }

    double launchViewOpacity() const;
    bool launchViewTakesInput() const;
    double webViewOpacity() const;
    bool webViewMapped() const;
    std::size_t presentedCount() const { return presented_.size(); }

private:
    struct Fade;
    struct Presented {
        GtkWidget* screen;  // one reference held until it leaves the stack
        LTNPresentOptions options;
        GtkEventController* escape;  // owned by the screen; null without Escape
    };
    void showTop();
    void removeFadedScreens();
    void applyChrome();
    void applyWebViewFrame();

    GtkWindow* window_;
    const AppBundle& bundle_;
    GtkWidget* stack_;
    GtkWidget* overlay_;
    std::vector<Presented> presented_;
    // Dismissed screens still fading out, and the idle that removes them.
    std::vector<GtkWidget*> leaving_;
    unsigned removeIdle_ = 0;
    GtkWidget* launchView_ = nullptr;
    GtkWidget* webView_ = nullptr;
    GtkCssProvider* css_ = nullptr;
    GtkCssProvider* chromeCss_ = nullptr;
    GtkWidget* statusStrip_ = nullptr;  // children of the overlay
    GtkWidget* keyboard_ = nullptr;
    DeviceChromeSizes chromeSizes_;
    bool chromeSizeGiven_[3] = {false, false, false};
    LTNStatusBarState statusBar_;
    std::function<void()> tapHandler_;
    std::optional<LTNRect> webViewFrame_;
    bool keyboardShown_ = false;
    unsigned keyboardTimer_ = 0;
    unsigned fadeTick_ = 0;
    Fade* fade_ = nullptr;
    SignalScope signals_;
};

}  // namespace ltn
