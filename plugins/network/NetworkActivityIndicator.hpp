#pragma once
// Counts requests in flight. Linux shows no status-bar spinner, so this is
// the counter alone; it is read by tests and diagnostics.
#include <mutex>

namespace ltn {

class NetworkActivityIndicator {
public:
    static NetworkActivityIndicator& sharedActivityIndicator();

    void startActivity();
    void stopActivity();  // never below zero
    void stopAllActivity();
    int activityCount() const;

private:
    mutable std::mutex mutex_;
    int count_ = 0;
};

}  // namespace ltn
