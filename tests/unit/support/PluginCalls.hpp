#pragma once
// Drives plugin actions the way a page does: wire commands into the real
// command queue, answers read back out of the result scripts the engine was
// asked to run.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/MainLoop.hpp"
#include "platform/WorkerPool.hpp"
#include "support/TestSupport.hpp"

namespace ltn::test {

struct Answer {
    bool arrived = false;
    int status = -1;  // the result status (1 Ok, 9 Error...)
    Value message;
    bool keep = false;

    // Fields of a dictionary message, for short assertions.
    bool has(const std::string& key) const { return message.is_object() && message.contains(key); }
    std::string field(const std::string& key) const {
        return has(key) && message[key].is_string() ? message[key].get<std::string>() : std::string();
    }
    long long integer(const std::string& key) const {
        return has(key) && message[key].is_number() ? static_cast<long long>(message[key].get<double>()) : 0;
    }
};

class PluginCalls {
public:
    explicit PluginCalls(TestApp& app) : app_(app) {}

    // Sends a command without waiting for it; returns its callback id.
    std::string send(const std::string& service, const std::string& action, Value args = Value::array()) {
        const std::string id = "cb" + std::to_string(++counter_);
        app_.controller->commandQueue().executeWire(wire(id, service, action, std::move(args)));
        return id;
    }
    // Lets background work finish and its answers arrive.
    void settle() {
        for (int i = 0; i < 2; ++i) {
            WorkerPool::shared().drain();
            MainLoop::runPending();
        }
    }
    // Runs the main loop until the answer arrives or the time is up.
    Answer wait(const std::string& id, double timeoutSeconds = 20) {
        MainLoop::runUntil([&] { return answer(id).has_value(); }, timeoutSeconds);
        return answer(id).value_or(Answer{});
    }
    // Callback ids in the order their answers arrived.
    std::vector<std::string> answerOrder() const {
        std::vector<std::string> ids;
        for (const auto& r : deliveredResults(app_.engine()->scripts)) ids.push_back(r.callbackId);
        return ids;
    }
    std::optional<Answer> answer(const std::string& id) const {
        for (auto& r : deliveredResults(app_.engine()->scripts))
            if (r.callbackId == id) return Answer{true, r.status, std::move(r.message), r.keep};
        return std::nullopt;
    }
    // Sends and returns the answer (not arrived, status -1, when none came in time).
    Answer call(const std::string& service, const std::string& action, Value args = Value::array(),
                double timeoutSeconds = 20) {
        const std::string id = send(service, action, std::move(args));
        settle();
        Answer a = answer(id) ? *answer(id) : wait(id, timeoutSeconds);
        EXPECT_TRUE(a.arrived) << service << "." << action << " was not answered";
        return a;
    }

private:
    TestApp& app_;
    int counter_ = 0;
};

}  // namespace ltn::test
