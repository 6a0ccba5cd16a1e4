#pragma once
// Process-wide notifications with plain names. Delivery is synchronous, on
// the main thread, in subscription order; an observer may listen to one
// sender only. A Subscription ends its observation when destroyed.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Value.hpp"

namespace ltn {

struct Notification {
    std::string name;
    const void* sender = nullptr;
    Value object;  // URL text, dictionary, [width, height] ... as the name defines
};

class NotificationCenter;

class Subscription {
public:
    Subscription() = default;
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    ~Subscription();
    void cancel();
    explicit operator bool() const { return id_ != 0; }

private:
    friend class NotificationCenter;
    Subscription(NotificationCenter* center, std::uint64_t id) : center_(center), id_(id) {}
    NotificationCenter* center_ = nullptr;
    std::uint64_t id_ = 0;
};

class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;

    static NotificationCenter& shared();

    // `sender` nullptr observes every sender.
    [[nodiscard]] Subscription addObserver(std::string name, const void* sender, Observer observer);
    void post(const std::string& name, const void* sender = nullptr, Value object = nullptr);

private:
    friend class Subscription;
    void remove(std::uint64_t id);

    struct Entry {
        std::uint64_t id;
        std::string name;
        const void* sender;
        std::shared_ptr<Observer> observer;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
    std::uint64_t nextId_ = 1;
};

}  // namespace ltn
