/*
 * Two flags decide which notifications a focus or minimise event yields, so a repeated event gives
 * an empty list.
 */
#include "LifecycleStateMachine.hpp"

#include "bridge/LTNNotificationNames.hpp"

namespace ltn {

std::vector<const char*> LifecycleStateMachine::focusChanged(bool focused) {
    std::vector<const char*> out;
    // Focus reported while minimised yields nothing and is not remembered: becoming active takes a
    // focusChanged(true) after minimizedChanged(false).
    if (focused && !active_ && !background_) {
        out.push_back(LTNAppDidBecomeActiveNotification);
        active_ = true;
    } else if (!focused && active_) {
        out.push_back(LTNAppWillResignActiveNotification);
        active_ = false;
    }
    return out;
}

std::vector<const char*> LifecycleStateMachine::minimizedChanged(bool minimized) {
    std::vector<const char*> out;
    if (minimized && !background_) {
        // A focused window yields resign, then background; a focusChanged(false) that follows
        // finds active_ already false and adds no second resign.
        if (active_) out.push_back(LTNAppWillResignActiveNotification);
        active_ = false;
        out.push_back(LTNAppDidEnterBackgroundNotification);
        background_ = true;
    } else if (!minimized && background_) {
        out.push_back(LTNAppWillEnterForegroundNotification);
        background_ = false;
    }
    return out;
}

}  // namespace ltn
