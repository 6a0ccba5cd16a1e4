#include "LTNLaunchScreen.hpp"

#include "bridge/LTNViewController.hpp"

namespace ltn {

LTNLaunchScreen::LTNLaunchScreen(LTNWebViewEngineProtocol* engine) : LTNPlugin(engine) {
    addAction("show", &LTNLaunchScreen::show);
    addAction("hide", &LTNLaunchScreen::hide);
}

void LTNLaunchScreen::show(const CommandPtr&) { setVisible(true); }
void LTNLaunchScreen::hide(const CommandPtr&) { setVisible(false); }

void LTNLaunchScreen::setVisible(bool visible) {
    // Only the host controller has a launch view.
    if (auto* controller = dynamic_cast<LTNViewController*>(viewController())) controller->showLaunchScreen(visible);
}

}  // namespace ltn
