#pragma once
// Turns desktop window events (focus, minimise) into the application
// lifecycle order pages expect: resign before background, foreground
// before active, and only "active" at a cold start.
#include <vector>

namespace ltn {

class LifecycleStateMachine {
public:
    // Notification names to post, in order.
    std::vector<const char*> focusChanged(bool focused);
    std::vector<const char*> minimizedChanged(bool minimized);

    bool active() const { return active_; }
    bool inBackground() const { return background_; }

private:
    bool active_ = false;
    bool background_ = false;
};

}  // namespace ltn
