#pragma once
// One request of the application's own URL scheme, as plugins that take
// requests over see it. It is answered exactly once.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Value.hpp"

namespace ltn {

class LTNSchemeTask {
public:
    virtual ~LTNSchemeTask() = default;

    virtual const std::string& url() const = 0;
    virtual const std::string& method() const = 0;
    virtual std::optional<std::string> header(std::string_view name) const = 0;

    // Main thread. Later answers are ignored.
    virtual void respond(int status, const std::map<std::string, std::string>& headers, Bytes body) = 0;
    virtual void fail(const std::string& message) = 0;
    virtual bool answered() const = 0;
};

}  // namespace ltn
