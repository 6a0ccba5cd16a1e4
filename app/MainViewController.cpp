/*
 * Shows the launch view at full opacity once the base class's viewDidLoad has run.
 */
#include "MainViewController.hpp"

#include "bridge/LTNHostView.hpp"

namespace ltn {

void MainViewController::viewDidLoad() {
    LTNViewController::viewDidLoad();
    if (hostView()) hostView()->setLaunchViewOpacity(1);
}

}  // namespace ltn
