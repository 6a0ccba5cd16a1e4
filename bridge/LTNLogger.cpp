/*
 * Writes a page's message to the system log, with its level in front unless that is "LOG".
 */
#include "LTNLogger.hpp"

#include "platform/Log.hpp"
#include "platform/LogText.hpp"
#include "platform/Utf8.hpp"

namespace ltn {

LTNLogger::LTNLogger(LTNWebViewEngineProtocol* engine) : LTNPlugin(engine) {
    addAction("logLevel", &LTNLogger::logLevel);
}

void LTNLogger::logLevel(const CommandPtr& command) {
    const std::string_view levelText = command->stringArgumentView(0);
    // The level is page text of any length, so it is cut at 64, on a UTF-8 character boundary.
    const std::string_view level = levelText.substr(0, utf8PrefixLength(levelText, 64));
    const std::string message = cappedLogText(command->stringArgumentView(1));
    if (level == "LOG") logLine(message);
    else logf("%@: %@", level, message);
}

}  // namespace ltn
