#pragma once
// The dynamic value that crosses the bridge: JSON plus bytes (binary_t).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ltn {

using Value = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// Kinds a plugin can ask for when reading an argument. Number includes
// booleans: a page's true/false count as numbers wherever a number is read.
enum class ValueKind { Any, String, Number, Boolean, Array, Dictionary, Binary };

bool isKind(const Value& v, ValueKind kind);

// Serialises compactly; invalid UTF-8 is replaced, never thrown, and bytes
// anywhere in the tree become {"LTNType":"ArrayBuffer","data":<base64>}.
std::string dumpJson(const Value& v);

bool containsBytes(const Value& v);
// The blocks' bytes in order as one buffer, each block freed once copied.
Bytes joinBlocks(std::vector<Bytes>&& blocks);
// Bytes replaced by their ArrayBuffer objects, recursively.
Value bytesToArrayBufferObjects(const Value& v);
Value arrayBufferObject(const Bytes& bytes);

struct JsonParseResult {
    std::optional<Value> value;
    std::string error;  // parser's description when value is empty
};
// Parses UTF-8 JSON text; never throws. Nesting deeper than kMaxJsonDepth is
// refused so hostile input cannot exhaust the stack in later recursive walks.
constexpr int kMaxJsonDepth = 256;
JsonParseResult parseJson(std::string_view text);

// A JSON string literal that is also safe inside a script (U+2028/2029 escaped).
std::string jsStringLiteral(std::string_view utf8);
// Appends the same literal to `out` (large texts: no intermediate copies).
// Invalid UTF-8 becomes U+FFFD.
void appendJsStringLiteral(std::string& out, std::string_view utf8);
// Appends dumpJson(v); strings take the fast path above.
void appendJson(std::string& out, const Value& v);

// Length in UTF-16 code units, the unit page scripts measure text in.
std::size_t utf16Length(std::string_view utf8);

// Text form of a value for "%@": strings as they are, booleans as 1/0,
// numbers in their shortest form, containers as JSON.
std::string describe(const Value& v);

// Coercions used by forgiving argument readers.
bool boolValue(const Value& v);
std::int64_t int64Value(const Value& v);
double doubleValue(const Value& v);

}  // namespace ltn
