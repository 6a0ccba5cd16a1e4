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

// The callback id and answer of a result script; nothing for other scripts.
inline std::optional<std::pair<std::string, Answer>> parseResultScript(const std::string& script) {
    static const std::string prefix = "lanthorn.require('lanthorn/exec').nativeCallback('";
    if (script.rfind(prefix, 0) != 0) return std::nullopt;
    const std::size_t idEnd = script.find("',", prefix.size());
    const std::size_t statusEnd = script.find(',', idEnd + 2);
    const std::size_t tail = script.rfind(", 0)");
    const std::size_t keepStart = script.rfind(',', tail - 1);
    if (idEnd == std::string::npos || statusEnd == std::string::npos || tail == std::string::npos) return std::nullopt;
    Answer answer;
    answer.status = std::stoi(script.substr(idEnd + 2, statusEnd - idEnd - 2));
    auto parsed = parseJson(script.substr(statusEnd + 1, keepStart - statusEnd - 1));
    if (!parsed.value) return std::nullopt;
    answer.message = std::move(*parsed.value);
    answer.keep = script.substr(keepStart + 1, tail - keepStart - 1) == "1";
    return std::make_pair(script.substr(prefix.size(), idEnd - prefix.size()), std::move(answer));
}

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
        for (const auto& script : app_.engine()->scripts)
            if (auto r = parseResultScript(script)) ids.push_back(r->first);
        return ids;
    }
    std::optional<Answer> answer(const std::string& id) const {
        for (const auto& script : app_.engine()->scripts)
            if (auto r = parseResultScript(script); r && r->first == id) return r->second;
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
