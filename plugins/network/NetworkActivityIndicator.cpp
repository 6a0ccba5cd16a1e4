/*
 * Keeps one process-wide tally that threads may change or read at the same time, each access under
 * one mutex.
 */
#include "NetworkActivityIndicator.hpp"

namespace ltn {

NetworkActivityIndicator& NetworkActivityIndicator::sharedActivityIndicator() {
    static NetworkActivityIndicator indicator;
    return indicator;
}

void NetworkActivityIndicator::startActivity() {
    std::lock_guard lock(mutex_);
    ++count_;
}

void NetworkActivityIndicator::stopActivity() {
    std::lock_guard lock(mutex_);
    // A stop that arrives after stopAllActivity has zeroed the tally is ignored.
    if (count_ > 0) --count_;
}

void NetworkActivityIndicator::stopAllActivity() {
    std::lock_guard lock(mutex_);
    count_ = 0;
}

int NetworkActivityIndicator::activityCount() const {
    std::lock_guard lock(mutex_);
    return count_;
}

}  // namespace ltn
