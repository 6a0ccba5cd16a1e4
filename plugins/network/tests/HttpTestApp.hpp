#pragma once
// A host with the HTTP plugin mapped to "LanthornHttp", driven the way a
// page drives it: wire commands in, result scripts out.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "plugins/network/LanthornHttpPlugin.hpp"
#include "support/PluginCalls.hpp"

namespace ltn::test {

// Sets or clears an environment variable for the life of the object.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::optional<std::string>& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

class HttpTestApp {
public:
    explicit HttpTestApp(const std::map<std::string, std::string>& files = {});
    ~HttpTestApp();

    std::string send(const std::string& action, Value args) { return calls.send(kService, action, std::move(args)); }
    Answer wait(const std::string& callbackId, double timeoutSeconds = 20) {
        return calls.wait(callbackId, timeoutSeconds);
    }
    Answer call(const std::string& action, Value args, double timeoutSeconds = 20) {
        return wait(send(action, std::move(args)), timeoutSeconds);
    }
    // The answer if it has arrived, without running the loop.
    Answer answer(const std::string& callbackId) const { return calls.answer(callbackId).value_or(Answer{}); }

    std::shared_ptr<LanthornHttpPlugin> plugin();

    static constexpr const char* kService = "LanthornHttp";
    TestApp app;
    PluginCalls calls{app};
};

// Arguments of get/head/delete/options and of post/put/patch.
Value requestArgs(const std::string& url, Value headers = Value::object(), double timeout = 20, bool follow = true,
                  const std::string& responseType = "text", double requestId = 1);
Value dataRequestArgs(const std::string& url, Value data, const std::string& serializer,
                      Value headers = Value::object(), double timeout = 20, bool follow = true,
                      const std::string& responseType = "text", double requestId = 1);

}  // namespace ltn::test
