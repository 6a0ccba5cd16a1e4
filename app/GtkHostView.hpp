#pragma once
// The window's view tree: a GtkStack whose first page is the web view with
// the launch view over it in a GtkOverlay, and whose later pages are the
// screens plugins present, cross-faded in and out. The web view stays mapped
// while "hidden" so the page loads at full speed; a faded launch view stops
// taking input.
#include <optional>
#include <string>
#include <vector>

#include "bridge/LTNHostView.hpp"
#include "bridge/LTNPresenter.hpp"

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkWidget GtkWidget;
typedef struct _GtkCssProvider GtkCssProvider;
typedef struct _GtkEventController GtkEventController;

namespace ltn {

class AppBundle;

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

    double launchViewOpacity() const;
    bool launchViewTakesInput() const;
    double webViewOpacity() const;
    bool webViewMapped() const;

private:
    struct Fade;
    struct Presented {
        GtkWidget* screen;  // one reference held until it leaves the stack
        LTNPresentOptions options;
        GtkEventController* escape;  // owned by the screen; null without Escape
    };
    void showTop();
    void removeFadedScreens();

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
    unsigned fadeTick_ = 0;
    Fade* fade_ = nullptr;
};

}  // namespace ltn
