#include "Utf8.hpp"

namespace ltn {

namespace {
// Length of the valid UTF-8 sequence starting at `p`, or 0.
std::size_t sequenceLength(const unsigned char* p, const unsigned char* end) {
    // Reads p[0] unchecked, so callers must have p < end.
    const unsigned char c = p[0];
    if (c < 0x80) return 1;
    std::size_t n;
    std::uint32_t min;
    // 0xC0 and 0xC1 could start only overlong forms, and 0xF5 and above only code points past
    // U+10FFFF, so none of them is accepted as a lead byte.
    if (c >= 0xC2 && c <= 0xDF) n = 2, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, min = 0x10000;
    else return 0;
    // A character cut off by the end of the text is invalid. This also keeps the loop below inside
    // the buffer.
    if (static_cast<std::size_t>(end - p) < n) return 0;
    // The mask keeps the payload bits of the lead byte. For E2 82 AC, n is 3 and the mask 0x0F,
    // giving 2, then 0x82, then 0x20AC.
    std::uint32_t cp = c & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // `min` catches overlong forms the lead byte lets through: E0 80 80 decodes to 0, below 0x800.
    // ED A0 80 decodes to 0xD800 and falls to the surrogate test.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

// `prefix` and the byte in two lower-case hex digits: \u00XX or \xXX.
void appendEscapedByte(std::string& out, const char* prefix, unsigned char byte) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += prefix;
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 15]);
}
}  // namespace

bool isValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const std::size_t n = sequenceLength(p, end);
        if (n == 0) return false;
        p += n;
    }
    return true;
}

bool appendJsonEscaped(std::string& out, std::string_view text, bool rejectInvalid) {
    out.reserve(out.size() + text.size() + text.size() / 16);
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        // Copy the longest run that needs no escaping in one go.
        const unsigned char* run = p;
        while (run < end && *run >= 0x20 && *run < 0x80 && *run != '"' && *run != '\\') ++run;
        out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(run - p));
        p = run;
        if (p >= end) break;
        const unsigned char c = *p;
        if (c < 0x80) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default: appendEscapedByte(out, "\\u00", c);
            }
            ++p;
            continue;
        }
        const std::size_t n = sequenceLength(p, end);
        if (n == 0) {
            if (rejectInvalid) return false;
            // One U+FFFD for each bad byte: a cut-off E2 82 at the end of the text gives two.
            out += "\xEF\xBF\xBD";
            ++p;
        } else if (n == 3 && c == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) {
            out += p[2] == 0xA8 ? "\\u2028" : "\\u2029";
            p += 3;
        } else {
            out.append(reinterpret_cast<const char*>(p), n);
            p += n;
        }
    }
    return true;
}

std::size_t utf8PrefixLength(std::string_view text, std::size_t limit) {
    if (limit >= text.size()) return text.size();
    // text[end] is the first byte left out. If it is a continuation byte the cut would split a
    // character, so the cut moves back to that character's lead byte. With the bytes 61 E2 82 AC
    // and a limit of 3 the answer is 1.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return end;
}

std::string replacingInvalidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        // An encoded surrogate such as ED A0 80 fails at each of its three bytes and becomes three
        // U+FFFD.
        const std::size_t n = *p < 0x80 ? 1 : sequenceLength(p, end);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++p;
        } else {
            out.append(reinterpret_cast<const char*>(p), n);
            p += n;
        }
    }
    return out;
}

namespace {
// The UTF-16 unit of a \uXXXX escape starting at `at`, or -1.
long escapedUnit(const std::string& s, std::size_t at) {
    // The length test also covers an `at` beyond the end, which happens when the caller looks for
    // a second half after the last escape.
    if (at + 6 > s.size() || s[at] != '\\' || s[at + 1] != 'u') return -1;
    long unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const char c = s[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}
}  // namespace

bool replaceLoneSurrogateEscapes(std::string& json) {
    bool changed = false;
    std::size_t i = json.find('\\');
    while (i != std::string::npos && i + 1 < json.size()) {
        const long unit = escapedUnit(json, i);
        std::size_t next = i + 2;
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            const long following = escapedUnit(json, i + 6);
            if (unit <= 0xDBFF && following >= 0xDC00 && following <= 0xDFFF) {
                next = i + 12;  // a pair
            } else {
                json.replace(i + 2, 4, "fffd");
                changed = true;
                next = i + 6;
            }
        } else if (unit >= 0) {
            next = i + 6;
        }
        i = json.find('\\', next);
    }
    return changed;
}

void appendPrintable(std::string& out, std::string_view text) {
    out.reserve(out.size() + text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char* run = p;
        while (run < end && *run >= 0x20 && *run < 0x7F) ++run;
        out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(run - p));
        p = run;
        if (p >= end) break;
        const unsigned char c = *p;
        if (c < 0x80) {
            if (c == '\n') out += "\\n";
            else if (c == '\r') out += "\\r";
            else if (c == '\t') out += "\\t";
            else appendEscapedByte(out, "\\x", c);
            ++p;
            continue;
        }
        const std::size_t n = sequenceLength(p, end);
        if (n == 0) {
            appendEscapedByte(out, "\\x", c);
            ++p;
        } else if (n == 2 && c == 0xC2 && p[1] < 0xA0) {  // C1 controls, U+0080..U+009F
            appendEscapedByte(out, "\\u00", p[1]);
            p += 2;
        } else {
            out.append(reinterpret_cast<const char*>(p), n);
            p += n;
        }
    }
}

}  // namespace ltn
