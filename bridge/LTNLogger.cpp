#include "LTNLogger.hpp"

#include "platform/Log.hpp"

namespace ltn {

LTNLogger::LTNLogger(LTNWebViewEngineProtocol* engine) : LTNPlugin(engine) {
    addAction("logLevel", &LTNLogger::logLevel);
}

namespace {
// A page's message is logged up to this length: a line is for reading, and
// writing megabytes would hold the main thread.
constexpr std::size_t kMaxLoggedBytes = 64 * 1024;

std::string_view stringAt(const CommandPtr& command, std::size_t index) {
    const Value* v = command->argumentPtr(index);
    return v && v->is_string() ? std::string_view(v->get_ref<const std::string&>()) : std::string_view();
}

// At most `limit` bytes, cut before a UTF-8 continuation byte.
std::string_view shortened(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}
}  // namespace

void LTNLogger::logLevel(const CommandPtr& command) {
    const std::string_view level = shortened(stringAt(command, 0), 64);
    const std::string_view full = stringAt(command, 1);
    std::string message(shortened(full, kMaxLoggedBytes));
    if (message.size() < full.size()) message += fmt(" … (%@ more bytes)", full.size() - message.size());
    if (level == "LOG") logLine(message);
    else logf("%@: %@", level, message);
}

}  // namespace ltn
