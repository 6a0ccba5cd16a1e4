#pragma once
// Strict decoding of response bytes in the charsets a text response may use.
#include <optional>
#include <string>
#include <string_view>

#include "platform/Value.hpp"

namespace ltn {

// The charsets tried, in this order, when a response names none.
enum class TextEncoding { Utf8, Windows1252, Latin1, Latin2, Ascii, Utf16 };
inline constexpr TextEncoding kCharsetFallbackOrder[] = {
    TextEncoding::Utf8, TextEncoding::Windows1252, TextEncoding::Latin1,
    TextEncoding::Latin2, TextEncoding::Ascii, TextEncoding::Utf16,
};

// What an IANA charset name stands for.
struct CharsetLookup {
    enum class Kind { None, Listed, Unlisted } kind = Kind::None;
    TextEncoding encoding = TextEncoding::Utf8;  // when Listed
};
// None: no name, or a name no converter knows. Unlisted: a known charset
// outside the list above (Shift_JIS, UTF-16LE...), which cannot be decoded.
CharsetLookup lookupCharset(std::optional<std::string_view> ianaName);

// UTF-8 text, or nothing when the bytes are not valid in the encoding.
std::optional<std::string> decodeText(const std::uint8_t* data, std::size_t size, TextEncoding encoding);

// The charset rule: the named charset alone, or the list in order.
std::optional<std::string> decodeWithCharsetRule(const Bytes& body, std::optional<std::string_view> charset);

// The charset parameter of a Content-Type value ("text/html; charset=UTF-8").
std::optional<std::string> charsetParameter(std::string_view contentType);

}  // namespace ltn
