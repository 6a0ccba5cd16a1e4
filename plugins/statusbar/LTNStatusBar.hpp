#pragma once
// The page's status bar: shown or hidden, its text style, the colour of the
// strip behind it, and whether the web view extends under it. The bar is the
// host window's simulated device chrome (LTNPresenter); the web view's frame
// really moves, so the page's layout and window.innerHeight follow. Events go
// to the listener `_ready` registered: the visibility (a boolean) and
// {"type":"tap"} for a click on the bar.
#include <optional>
#include <string>

#include "StatusBarRules.hpp"
#include "bridge/LTNPlugin.hpp"

namespace ltn {

class LTNPresenter;

class LTNStatusBar : public LTNPlugin {
    LTN_PLUGIN_CLASS(LTNStatusBar)

public:
    explicit LTNStatusBar(LTNWebViewEngineProtocol* engine);
    ~LTNStatusBar() override;

    void pluginInitialize() override;
    void onReset() override { eventsCallbackId_.reset(); }

    void ready(const CommandPtr& command);
    void overlaysWebView(const CommandPtr& command);
    void styleDefault(const CommandPtr& command);
    void styleLightContent(const CommandPtr& command);
    void backgroundColorByName(const CommandPtr& command);
    void backgroundColorByHexString(const CommandPtr& command);
    void hide(const CommandPtr& command);
    void show(const CommandPtr& command);

    // Lays the web view out below the bar or under it.
    void resizeWebView();

    bool statusBarOverlaysWebView() const { return overlays_; }
    bool statusBarVisible() const { return visible_; }
    int layoutCount() const { return layouts_; }

private:
    LTNPresenter* presenter() const;
    void setStatusBarOverlaysWebView(bool overlays);
    void setStyle(int style);
    void setStripColor(const StatusBarColor& color);
    void setShown(bool shown);
    void fireEvent(Value message);
    void tapped();

    bool overlays_ = true;
    bool visible_ = true;
    bool scrollsToTop_ = false;
    std::optional<StatusBarColor> color_;
    std::optional<std::string> eventsCallbackId_;
    int layouts_ = 0;
};

}  // namespace ltn
