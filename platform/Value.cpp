/*
 * Converts between JSON text, Value trees and plain C++ values. parseJson() limits nesting,
 * parses, and on failure tries once more with broken Unicode mended. On the way out, dumpJson()
 * and appendJson() write binary values as tagged base64 objects, since JSON has no form for bytes.
 * The value functions at the end coerce instead of failing: a kind they cannot convert gives false
 * or 0.
 */
#include "Value.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "Base64.hpp"
#include "NumberText.hpp"
#include "Utf8.hpp"

namespace ltn {

bool isKind(const Value& v, ValueKind kind) {
    switch (kind) {
    case ValueKind::Any: return true;
    case ValueKind::String: return v.is_string();
    // A boolean passes as a number too, matching int64Value() and doubleValue(), which read it as
    // 1 or 0.
    case ValueKind::Number: return v.is_number() || v.is_boolean();
    case ValueKind::Boolean: return v.is_boolean();
    case ValueKind::Array: return v.is_array();
    case ValueKind::Dictionary: return v.is_object();
    case ValueKind::Binary: return v.is_binary();
    }
    return false;
}

Value arrayBufferObject(const Bytes& bytes) {
    return Value{{"LTNType", "ArrayBuffer"}, {"data", base64Encode(bytes)}};
}

Bytes joinBlocks(std::vector<Bytes>&& blocks) {
    // A single block is moved out without copying its bytes.
    if (blocks.size() == 1) return std::move(blocks.front());
    std::size_t total = 0;
    for (const Bytes& b : blocks) total += b.size();
    Bytes all;
    all.reserve(total);
    for (Bytes& b : blocks) {
        all.insert(all.end(), b.begin(), b.end());
        // Swapping with an empty temporary frees the block as soon as it is copied, which clear()
        // would not do, so the memory in use at once stays lower.
        Bytes().swap(b);
    }
    return all;
}

bool containsBytes(const Value& v) {
    if (v.is_binary()) return true;
    if (v.is_array() || v.is_object()) {
        for (const auto& e : v)
            if (containsBytes(e)) return true;
    }
    return false;
}

Value bytesToArrayBufferObjects(const Value& v) {
    if (v.is_binary()) return arrayBufferObject(v.get_binary());
    // Trees without bytes are returned as they are. Scalars leave here as well, so what gets past
    // the array branch below is an object.
    if (!containsBytes(v)) return v;
    if (v.is_array()) {
        Value out = Value::array();
        for (const auto& e : v) out.push_back(bytesToArrayBufferObjects(e));
        return out;
    }
    Value out = Value::object();
    for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = bytesToArrayBufferObjects(it.value());
    return out;
}

std::string dumpJson(const Value& v) {
    // The library's own dump would write bytes as an object holding a list of numbers, so they are
    // converted first. The replace handler turns invalid UTF-8 into U+FFFD where the default would
    // throw.
    if (containsBytes(v)) return bytesToArrayBufferObjects(v).dump(-1, ' ', false, Value::error_handler_t::replace);
    return v.dump(-1, ' ', false, Value::error_handler_t::replace);
}

namespace {
// Deepest nesting of arrays and objects, counted outside string literals.
int nestingDepth(std::string_view text) {
    // Brackets inside strings do not count: [{"a":"]"}] has depth 2. `escaped` keeps \" from
    // ending a string. Mismatched brackets are left for the parser to report.
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
        else if (c == ']' || c == '}') --depth;
    }
    return deepest;
}
}  // namespace

namespace {
JsonParseResult parseOnce(std::string_view text) {
    JsonParseResult r;
    try {
        r.value = Value::parse(text.begin(), text.end());
    } catch (const Value::parse_error& e) {
        // The library's own message quotes the text around the error, which
        // may be a secret: report the position only.
        r.error = "syntax error at byte " + std::to_string(e.byte);
    } catch (const std::exception&) {
        // Reached by errors that are not about syntax, such as a number like 1e999 that does not
        // fit a double.
        r.error = "unreadable JSON";
    }
    return r;
}
}  // namespace

JsonParseResult parseJson(std::string_view text) {
    // Checked before parsing. The limit also bounds containsBytes(), appendJson() and the other
    // functions that recurse once per level on the parsed value.
    if (nestingDepth(text) > kMaxJsonDepth) {
        JsonParseResult r;
        r.error = "nesting deeper than " + std::to_string(kMaxJsonDepth);
        return r;
    }
    JsonParseResult r = parseOnce(text);
    if (r.value) return r;
    // Script strings may hold lone UTF-16 surrogates, which JSON.stringify
    // writes as escapes and some bridges as raw WTF-8 bytes; neither is
    // Unicode. They become U+FFFD and the text is read again; only text that
    // failed pays for the look.
    const bool valid = isValidUtf8(text);
    // Raw bytes are mended first, then escapes, because one text may hold both kinds.
    std::string mended = valid ? std::string(text) : replacingInvalidUtf8(text);
    // The replacement stands left of && so that it runs for invalid text too. Valid text in which
    // nothing changed would fail the same way again, so the first error is returned.
    if (!replaceLoneSurrogateEscapes(mended) && valid) return r;
    JsonParseResult again = parseOnce(mended);
    // If the second attempt fails as well, the first error is kept: its byte position refers to
    // the caller's text, while mending can shift positions.
    return again.value ? again : r;
}

void appendJsStringLiteral(std::string& out, std::string_view utf8) {
    out.reserve(out.size() + utf8.size() + 2);
    out.push_back('"');
    // The result can be ignored: without rejectInvalid, bad bytes are replaced and the call does
    // not fail.
    appendJsonEscaped(out, utf8);
    out.push_back('"');
}

std::string jsStringLiteral(std::string_view utf8) {
    std::string out;
    appendJsStringLiteral(out, utf8);
    return out;
}

void appendJson(std::string& out, const Value& v) {
    // Containers are walked here so large strings inside them are written
    // straight into `out`, never through a second, whole-document buffer.
    switch (v.type()) {
    case Value::value_t::string: appendJsStringLiteral(out, v.get_ref<const std::string&>()); return;
    case Value::value_t::array: {
        out += '[';
        bool first = true;
        for (const Value& item : v) {
            if (!first) out += ',';
            first = false;
            appendJson(out, item);
        }
        out += ']';
        return;
    }
    case Value::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto& [key, item] : v.items()) {
            if (!first) out += ',';
            first = false;
            appendJsStringLiteral(out, key);
            out += ':';
            appendJson(out, item);
        }
        out += '}';
        return;
    }
    // The conversion yields an object of two strings, so this recursion ends after one more level.
    case Value::value_t::binary: appendJson(out, bytesToArrayBufferObjects(v)); return;
    default: out += v.dump(-1, ' ', false, Value::error_handler_t::replace); return;
    }
}

std::size_t utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    for (unsigned char c : utf8) {
        // Counting lead bytes counts characters, given valid UTF-8. The bytes 61 E2 82 AC F0 9F 98
        // 80 give 1 + 1 + 2 = 4 units.
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        units += (c >= 0xF0) ? 2 : 1;       // four-byte sequences are surrogate pairs
    }
    return units;
}

std::string describe(const Value& v) {
    switch (v.type()) {
    // A string comes back bare, without the quotes or escapes dumpJson() would add.
    case Value::value_t::string: return v.get<std::string>();
    case Value::value_t::boolean: return v.get<bool>() ? "1" : "0";
    case Value::value_t::null: return "<null>";
    case Value::value_t::discarded: return "<null>";
    default: return dumpJson(v);
    }
}

bool boolValue(const Value& v) {
    if (v.is_boolean()) return v.get<bool>();
    // Any number other than zero is true, so 0.5 is true although it would truncate to 0.
    if (v.is_number()) return v.get<double>() != 0;
    if (v.is_string()) return stringBoolValue(v.get_ref<const std::string&>());
    return false;
}

std::int64_t int64Value(const Value& v) {
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_number_integer()) {
        // is_number_integer() is true for unsigned values as well. Those above the signed range
        // are clamped, so 9223372036854775808 gives 9223372036854775807 instead of turning
        // negative.
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::numeric_limits<std::int64_t>::max();
        return v.get<std::int64_t>();
    }
    if (v.is_number_float()) return saturatingInt64(v.get<double>());
    if (v.is_string()) return leadingInt64(v.get_ref<const std::string&>());
    return 0;
}

double doubleValue(const Value& v) {
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) return leadingDouble(v.get_ref<const std::string&>());
    return 0;
}

}  // namespace ltn
