#pragma once
// UTF-8 checking and JSON escaping shared by everything that writes text
// for a page.
#include <cstdint>
#include <string>
#include <string_view>

namespace ltn {

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
// NUL is a character like any other.
bool isValidUtf8(std::string_view text);
inline bool isValidUtf8(const std::uint8_t* s, std::size_t n) {
    return isValidUtf8(std::string_view(reinterpret_cast<const char*>(s), n));
}

// Appends `text` escaped for the inside of a JSON string literal (quotes,
// backslash, control characters, and U+2028/U+2029, which end string
// literals in older script engines). Invalid UTF-8 becomes U+FFFD; with
// `rejectInvalid` the function instead stops and answers false, leaving
// `out` partly written.
bool appendJsonEscaped(std::string& out, std::string_view text, bool rejectInvalid = false);

}  // namespace ltn
