#pragma once
// Drives plugin actions through the real command queue and reads the
// answers back out of the result scripts the engine was asked to run.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/MainLoop.hpp"
#include "platform/WorkerPool.hpp"
#include "support/TestSupport.hpp"

namespace ltn::test {

struct Answer {
    int status = -1;
    Value message;
    bool keep = false;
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
    // Callback ids in the order their answers arrived.
    std::vector<std::string> answerOrder() const {
        std::vector<std::string> ids;
        for (const auto& r : deliveredResults(app_.engine()->scripts)) ids.push_back(r.callbackId);
        return ids;
    }
    std::optional<Answer> answer(const std::string& id) const {
        for (auto& r : deliveredResults(app_.engine()->scripts))
            if (r.callbackId == id) return Answer{r.status, std::move(r.message), r.keep};
        return std::nullopt;
    }
    // Sends, waits and returns the answer (status -1 when none came).
    Answer call(const std::string& service, const std::string& action, Value args = Value::array()) {
        const std::string id = send(service, action, std::move(args));
        settle();
        auto a = answer(id);
        EXPECT_TRUE(a.has_value()) << service << "." << action << " was not answered";
        return a.value_or(Answer{});
    }

private:
    TestApp& app_;
    int counter_ = 0;
};

}  // namespace ltn::test
