#pragma once
// "Is the owner still alive?" for callbacks that can run after it is gone:
// main-loop posts, timers, worker results, script and dialog completions.
// The owner keeps a LifeToken member; callbacks capture token.weak() and ask
// it for the owner, which is nullptr once the token ended or was destroyed.
#include <memory>

namespace ltn {

template <class Owner>
class LifeToken {
public:
    class Weak {
    public:
        Weak() = default;
        Owner* get() const {
            const auto owner = owner_.lock();
            return owner ? *owner : nullptr;
        }
        explicit operator bool() const { return get() != nullptr; }

    private:
        friend class LifeToken;
        explicit Weak(std::weak_ptr<Owner*> owner) : owner_(std::move(owner)) {}
        std::weak_ptr<Owner*> owner_;
    };

    explicit LifeToken(Owner* owner) : owner_(std::make_shared<Owner*>(owner)) {}
    ~LifeToken() { end(); }
    LifeToken(const LifeToken&) = delete;
    LifeToken& operator=(const LifeToken&) = delete;

    Weak weak() const { return Weak(owner_); }
    // Every Weak answers nullptr from now on; for owners whose teardown can
    // run callbacks before this member is destroyed.
    void end() { *owner_ = nullptr; }

private:
    std::shared_ptr<Owner*> owner_;
};

}  // namespace ltn
