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

// The longest length up to `limit` that does not end inside a UTF-8
// character (the whole length when `text` is shorter).
std::size_t utf8PrefixLength(std::string_view text, std::size_t limit);

// `text` with every byte that does not start a valid sequence replaced by
// U+FFFD (WTF-8 surrogates included).
std::string replacingInvalidUtf8(std::string_view text);

// Rewrites JSON escapes of lone UTF-16 surrogates (a high half with no low
// half after it, or a low half alone) to \ufffd, in place and keeping the
// length. Answers whether anything changed. Backslashes are taken as escapes
// wherever they are, which is right for any text that is JSON.
bool replaceLoneSurrogateEscapes(std::string& json);

// Appends `text` for a terminal or a log file: control characters (C0, DEL,
// C1) are escaped as \n, \r, \t, \x1b and \u0085 forms, bytes that are not
// UTF-8 as \xNN; everything else is copied.
void appendPrintable(std::string& out, std::string_view text);

}  // namespace ltn
