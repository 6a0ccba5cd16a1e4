#pragma once
// A host with the HTTP plugin mapped to "LanthornHttp", driven the way a
// page drives it: wire commands in, result scripts out.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "plugins/network/LanthornHttpPlugin.hpp"
#include "support/TestSupport.hpp"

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

struct HttpAnswer {
    bool arrived = false;
    int status = -1;  // the result status (1 Ok, 9 Error...)
    Value message;
    // The response object's fields, for short assertions.
    int httpStatus() const { return message.is_object() && message.contains("status") ? message["status"].get<int>() : 0; }
    std::string field(const std::string& key) const {
        return message.is_object() && message.contains(key) && message[key].is_string() ? message[key].get<std::string>()
                                                                                      : std::string();
    }
    bool has(const std::string& key) const { return message.is_object() && message.contains(key); }
};

class HttpTestApp {
public:
    explicit HttpTestApp(const std::map<std::string, std::string>& files = {});
    ~HttpTestApp();

    // Sends a command; returns its callback id.
    std::string send(const std::string& action, Value args);
    // Runs the main loop until that callback's result script arrives.
    HttpAnswer wait(const std::string& callbackId, double timeoutSeconds = 20);
    HttpAnswer call(const std::string& action, Value args, double timeoutSeconds = 20) {
        return wait(send(action, std::move(args)), timeoutSeconds);
    }
    // The answer if it has arrived, without running the loop.
    HttpAnswer answer(const std::string& callbackId) const;

    std::shared_ptr<LanthornHttpPlugin> plugin();

    TestApp app;

private:
    int nextCallback_ = 0;
};

// Arguments of get/head/delete/options and of post/put/patch.
Value requestArgs(const std::string& url, Value headers = Value::object(), double timeout = 20, bool follow = true,
                  const std::string& responseType = "text", double requestId = 1);
Value dataRequestArgs(const std::string& url, Value data, const std::string& serializer,
                      Value headers = Value::object(), double timeout = 20, bool follow = true,
                      const std::string& responseType = "text", double requestId = 1);

}  // namespace ltn::test
