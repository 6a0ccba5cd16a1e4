#pragma once
// The window's view tree: the web view with the launch view over it in a
// GtkOverlay. The web view stays mapped while "hidden" so the page loads at
// full speed; a faded launch view stops taking input.
#include <optional>
#include <string>

#include "bridge/LTNHostView.hpp"

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkWidget GtkWidget;
typedef struct _GtkCssProvider GtkCssProvider;

namespace ltn {

class AppBundle;

class GtkHostView : public LTNHostView {
public:
    GtkHostView(GtkWindow* window, const AppBundle& bundle);
    ~GtkHostView() override;

    LTNRect bounds() const override;
    bool hasLaunchView() const override { return launchView_ != nullptr; }
    void createLaunchView(const std::optional<std::string>& launchScreenName) override;
    void setLaunchViewOpacity(double opacity) override;
    void animateLaunchViewOpacity(double target, double durationMs) override;
    void addWebView(void* webView) override;
    void removeWebView() override;
    void setWebViewHidden(bool hidden) override;
    void setBackgroundColor(const std::string& color) override;

    double launchViewOpacity() const;
    bool launchViewTakesInput() const;
    double webViewOpacity() const;
    bool webViewMapped() const;

private:
    struct Fade;
    GtkWindow* window_;
    const AppBundle& bundle_;
    GtkWidget* overlay_;
    GtkWidget* launchView_ = nullptr;
    GtkWidget* webView_ = nullptr;
    GtkCssProvider* css_ = nullptr;
    unsigned fadeTick_ = 0;
    Fade* fade_ = nullptr;
};

}  // namespace ltn
