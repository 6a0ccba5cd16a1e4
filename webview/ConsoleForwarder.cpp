/*
 * Decodes the JSON text of a console message into a ConsoleMessage and formats that as one log
 * entry. Parsing is lenient about single fields, replacing unusable ones with defaults, and
 * rejects only text that is not a JSON object. Formatting relies on those defaults to decide which
 * parts to leave out.
 */
#include "ConsoleForwarder.hpp"

#include "bridge/LTNSettings.hpp"
#include "platform/Format.hpp"
#include "platform/Value.hpp"

namespace ltn {

namespace {
constexpr std::size_t kMaxText = 64 * 1024;
constexpr const char* kCrossOriginHint =
    " (hint: the page's own requests to another origin need that server's CORS consent; use the HTTP service, "
    "lanthorn.http, or allow the app's origin on the server)";


std::string stringField(const Value& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}
}  // namespace

std::optional<ConsoleMessage> parseConsoleMessage(std::string_view json) {
    JsonParseResult parsed = parseJson(json);
    if (!parsed.value || !parsed.value->is_object()) return std::nullopt;
    const Value& v = *parsed.value;
    ConsoleMessage m;
    m.level = stringField(v, "level");
    if (m.level != "info" && m.level != "warn" && m.level != "error" && m.level != "debug") m.level = "log";
    m.text = stringField(v, "text");
    // Counted in bytes, before the ellipsis. The page script cuts at 16384 UTF-16 units, at most
    // 49152 bytes of UTF-8 plus its ellipsis, so its own messages stay below this limit.
    if (m.text.size() > kMaxText) m.text = m.text.substr(0, kMaxText) + "…";
    m.url = stringField(v, "url");
    // A missing line stays 0 and a negative one becomes 0, which consoleLine takes as unknown.
    if (auto it = v.find("line"); it != v.end() && it->is_number()) m.line = std::max<long>(0, static_cast<long>(doubleValue(*it)));
    return m;
}

bool looksLikeRefusedCrossOrigin(const ConsoleMessage& message) {
    if (message.level != "error") return false;
    const std::string text = lowercased(message.text);
    // The signs must be in lower case, as the text is lowered first: "TypeError: Load failed"
    // matches "load failed".
    for (const char* sign : {"load failed", "failed to fetch", "access control", "access-control-allow-origin",
                             "cross-origin", "networkerror"}) {
        if (text.find(sign) != std::string::npos) return true;
    }
    return false;
}

std::string consoleLine(const ConsoleMessage& message, bool appPage) {
    std::string line = "console." + message.level;
    if (!message.url.empty()) line += " " + message.url + (message.line > 0 ? ":" + std::to_string(message.line) : "");
    line += ": " + message.text;
    if (appPage && looksLikeRefusedCrossOrigin(message)) line += kCrossOriginHint;
    return line;
}

}  // namespace ltn
