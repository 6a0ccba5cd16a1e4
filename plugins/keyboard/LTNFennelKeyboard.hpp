#pragma once
// Tells the page when the on-screen keyboard (the host window's stand-in,
// shown while an editable element has focus) will show, has shown, will hide
// and has hidden, and keeps content above it by one of four resize modes:
// none, shrinking the web view's frame ("native"), or asking the page to
// resize document.body ("body") or its fnl-app element ("fennel").
// Accessory bar and keyboard style are state only on the desktop.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KeyboardRules.hpp"
#include "bridge/LTNPlugin.hpp"

namespace ltn {

class LTNPresenter;

class LTNFennelKeyboard : public LTNPlugin {
    LTN_PLUGIN_CLASS(LTNFennelKeyboard)

public:
    // Timers; tests drive them with a fake clock.
    using Schedule = std::function<std::uint32_t(unsigned milliseconds, std::function<void()> task)>;
    using Cancel = std::function<void(std::uint32_t id)>;

    explicit LTNFennelKeyboard(LTNWebViewEngineProtocol* engine);
    ~LTNFennelKeyboard() override;
    void setTimers(Schedule schedule, Cancel cancel);

    void pluginInitialize() override;
    void onReset() override;

    void hideFormAccessoryBar(const CommandPtr& command);
    void hide(const CommandPtr& command);
    void setResizeMode(const CommandPtr& command);
    void keyboardStyle(const CommandPtr& command);
    void disableScroll(const CommandPtr& command);

    // The keyboard's moments (from the host window's notifications).
    void keyboardWillShow(int height, double durationSeconds);
    void keyboardDidShow(int height);
    void keyboardWillHide();
    void keyboardDidHide();

    void setKeyboardHeight(int height, double delaySeconds);
    void setResizeMode(KeyboardResizeMode mode);
    void setDisableScroll(bool disable);

    KeyboardResizeMode resizeMode() const { return keyboardResizes_; }
    int paddingBottom() const { return paddingBottom_; }
    bool scrollDisabled() const { return disableScroll_; }
    bool formAccessoryBarHidden() const { return hideFormAccessoryBar_; }
    const std::string& style() const { return keyboardStyle_; }
    bool keyboardIsVisible() const { return keyboardIsVisible_; }

private:
    LTNPresenter* presenter() const;
    void updateFrame();
    void applyFrame(int padding);
    void evalJs(const std::string& script);
    void applyScrollLock();

    Schedule schedule_;
    Cancel cancel_;
    bool disableScroll_ = false;
    bool hideFormAccessoryBar_ = false;
    bool keyboardIsVisible_ = false;  // never changes, as on the phone
    int paddingBottom_ = 0;
    KeyboardResizeMode keyboardResizes_ = KeyboardResizeMode::Native;
    std::string keyboardStyle_;
    std::uint32_t frameTimer_ = 0;
    std::uint32_t hideTimer_ = 0;
    std::vector<Subscription> subscriptions_;
};

}  // namespace ltn
