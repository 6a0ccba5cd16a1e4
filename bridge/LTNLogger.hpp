#pragma once
#include "LTNPlugin.hpp"

namespace ltn {

// Writes page messages to the system log: logLevel(level, message).
class LTNLogger : public LTNPlugin {
public:
    explicit LTNLogger(LTNWebViewEngineProtocol* engine);
    std::string_view className() const override { return "LTNLogger"; }

    void logLevel(const CommandPtr& command);
};

}  // namespace ltn
