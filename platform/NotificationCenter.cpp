/*
 * Keeps a locked list of observers and calls those that match a posted name and sender.
 * addObserver hands out a Subscription holding the entry's id, and cancelling or destroying it
 * removes the entry. post picks its targets under the lock but calls them without it, so an
 * observer may itself post, subscribe or cancel.
 */
#include "NotificationCenter.hpp"

#include <algorithm>

namespace ltn {

Subscription::Subscription(Subscription&& other) noexcept : center_(other.center_), id_(other.id_) {
    other.center_ = nullptr;
    other.id_ = 0;
}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
    // Without this test a self-move would cancel the very observation it should keep.
    if (this != &other) {
        cancel();
        center_ = other.center_;
        id_ = other.id_;
        other.center_ = nullptr;
        other.id_ = 0;
    }
    return *this;
}

Subscription::~Subscription() { cancel(); }

// Clearing both fields makes a second call harmless, the destructor's included.
void Subscription::cancel() {
    if (center_ && id_) center_->remove(id_);
    center_ = nullptr;
    id_ = 0;
}

NotificationCenter& NotificationCenter::shared() {
    static NotificationCenter center;
    return center;
}

Subscription NotificationCenter::addObserver(std::string name, const void* sender, Observer observer) {
    std::lock_guard lock(mutex_);
    // Ids start at 1, because 0 marks a Subscription that observes nothing.
    const std::uint64_t id = nextId_++;
    entries_.push_back({id, std::move(name), sender, std::make_shared<Observer>(std::move(observer))});
    return Subscription(this, id);
}

void NotificationCenter::remove(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; }),
                   entries_.end());
}

void NotificationCenter::post(const std::string& name, const void* sender, Value object) {
    // The snapshot shares ownership of each function, so an observer that cancels itself while
    // running is not destroyed under its own feet. One added during this post is not in the
    // snapshot and waits for the next.
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Observer>>> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& e : entries_) {
            if (e.name == name && (e.sender == nullptr || e.sender == sender)) targets.emplace_back(e.id, e.observer);
        }
    }
    const Notification n{name, sender, std::move(object)};
    for (const auto& [id, observer] : targets) {
        // An observer removed by an earlier one in this post is skipped.
        bool live;
        {
            std::lock_guard lock(mutex_);
            live = std::any_of(entries_.begin(), entries_.end(), [id = id](const Entry& e) { return e.id == id; });
        }
        if (live) (*observer)(n);
    }
}

}  // namespace ltn
