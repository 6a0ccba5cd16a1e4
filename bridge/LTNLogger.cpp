#include "LTNLogger.hpp"

#include "platform/Log.hpp"

namespace ltn {

LTNLogger::LTNLogger(LTNWebViewEngineProtocol* engine) : LTNPlugin(engine) {
    addAction("logLevel", &LTNLogger::logLevel);
}

void LTNLogger::logLevel(const CommandPtr& command) {
    const std::string level = command->stringArgument(0);
    const std::string message = command->stringArgument(1);
    if (level == "LOG") logLine(message);
    else logf("%@: %@", level, message);
}

}  // namespace ltn
