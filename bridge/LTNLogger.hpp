#pragma once
#include "LTNPlugin.hpp"

namespace ltn {

// Writes page messages to the system log: logLevel(level, message).
class LTNLogger : public LTNPlugin {
    LTN_PLUGIN_CLASS(LTNLogger)

public:
    explicit LTNLogger(LTNWebViewEngineProtocol* engine);

    void logLevel(const CommandPtr& command);
};

}  // namespace ltn
