#pragma once
// Page actions `show` and `hide`: fade the host's launch view in or out
// (over FadeSplashScreenDuration, at least 250 ms). No result.
#include "bridge/LTNPlugin.hpp"

namespace ltn {

class LTNLaunchScreen : public LTNPlugin {
    LTN_PLUGIN_CLASS(LTNLaunchScreen)

public:
    explicit LTNLaunchScreen(LTNWebViewEngineProtocol* engine);

    void show(const CommandPtr& command);
    void hide(const CommandPtr& command);

private:
    void setVisible(bool visible);
};

}  // namespace ltn
