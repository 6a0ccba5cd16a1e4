#include "LTNLogger.hpp"

#include "platform/Log.hpp"
#include "platform/Utf8.hpp"

namespace ltn {

LTNLogger::LTNLogger(LTNWebViewEngineProtocol* engine) : LTNPlugin(engine) {
    addAction("logLevel", &LTNLogger::logLevel);
}

namespace {
// A page's message is logged up to this length: a line is for reading, and
// writing megabytes would hold the main thread.
constexpr std::size_t kMaxLoggedBytes = 64 * 1024;

std::string_view shortened(std::string_view text, std::size_t limit) {
    return text.substr(0, utf8PrefixLength(text, limit));
}
}  // namespace

void LTNLogger::logLevel(const CommandPtr& command) {
    const std::string_view level = shortened(command->stringArgumentView(0), 64);
    const std::string_view full = command->stringArgumentView(1);
    std::string message(shortened(full, kMaxLoggedBytes));
    if (message.size() < full.size()) message += fmt(" … (%@ more bytes)", full.size() - message.size());
    if (level == "LOG") logLine(message);
    else logf("%@: %@", level, message);
}

}  // namespace ltn
