#pragma once
#include "bridge/LTNViewController.hpp"

namespace ltn {

// The application's controller: the launch view covers the web view until
// the first page has loaded.
class MainViewController : public LTNViewController {
public:
    using LTNViewController::LTNViewController;
    void viewDidLoad() override;
};

}  // namespace ltn
