#pragma once
// Where the network state comes from: reachability flags, the cellular
// radio's technology, and word when either may have changed. The host uses
// the system's (SystemConnectionProvider); tests give their own.
#include <cstdint>
#include <functional>

#include "ConnectionType.hpp"

namespace ltn {

class ConnectionProvider {
public:
    using ChangeHandler = std::function<void()>;

    virtual ~ConnectionProvider() = default;

    // reachability:: flags of the route to the internet, now.
    virtual std::uint32_t flags() const = 0;
    // The technology of the cellular radio now; None without a modem.
    virtual RadioTechnology radioTechnology() const = 0;

    // `onChange` runs on the main thread after the flags or the technology
    // may have changed (it may find them as they were), until stop().
    virtual void start(ChangeHandler onChange) = 0;
    virtual void stop() = 0;
};

}  // namespace ltn
