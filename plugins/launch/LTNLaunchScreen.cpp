/*
 * Turns the two page actions into one presenter call that differs only in its visible flag.
 */
#include "LTNLaunchScreen.hpp"

#include "bridge/LTNPluginHost.hpp"
#include "bridge/LTNPresenter.hpp"
#include "bridge/LTNSettings.hpp"

namespace ltn {

LTNLaunchScreen::LTNLaunchScreen(LTNWebViewEngineProtocol* engine) : LTNPlugin(engine) {
    addAction("show", &LTNLaunchScreen::show);
    addAction("hide", &LTNLaunchScreen::hide);
}

void LTNLaunchScreen::show(const CommandPtr&) { setVisible(true); }
void LTNLaunchScreen::hide(const CommandPtr&) { setVisible(false); }

void LTNLaunchScreen::setVisible(bool visible) {
    LTNPluginHost* host = viewController();
    // Without a host or a presenter the action does nothing. The fade time is read from the
    // settings on each call.
    if (LTNPresenter* presenter = host ? host->presenter() : nullptr)
        presenter->fadeLaunchScreen(visible, launchFadeMilliseconds(host->settings()));
}

}  // namespace ltn
