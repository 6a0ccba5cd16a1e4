/*
 * Turns response bytes into UTF-8, or into nothing when they break the rules of the charset.
 * decodeWithCharsetRule ties the steps together: lookupCharset classifies the name, a listed
 * charset goes to decodeText alone, and without a usable name the encodings are tried in turn.
 * decodeText checks and copies UTF-8 and ASCII, converts Latin-1 and UTF-16 by hand, and leaves
 * Windows-1252 and Latin-2 to iconv. charsetParameter extracts the name from a Content-Type value.
 */
#include "TextEncodings.hpp"

#include "platform/Utf8.hpp"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace ltn {

namespace {

// Folds A to Z only, whatever the locale; other bytes pass unchanged.
std::string lowerAscii(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

// Writes a code point as one to four UTF-8 bytes: U+00E9 becomes 0xC3 0xA9. Surrogates are not
// checked here, so decodeUtf16 has to rule them out first.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}


std::optional<std::string> decodeUtf16(const std::uint8_t* s, std::size_t n) {
    bool bigEndian = true;  // the default without a byte-order mark
    if (n >= 2 && s[0] == 0xFE && s[1] == 0xFF) s += 2, n -= 2;
    else if (n >= 2 && s[0] == 0xFF && s[1] == 0xFE) s += 2, n -= 2, bigEndian = false;
    // A unit takes two bytes, so an odd length means a cut-off text. The check also keeps s[at +
    // 1] in range below.
    if (n % 2 != 0) return std::nullopt;
    std::string out;
    // Only a first guess: a unit above U+07FF takes three bytes in UTF-8, so the text can outgrow
    // n.
    out.reserve(n);
    for (std::size_t i = 0; i < n; i += 2) {
        auto unit = [&](std::size_t at) -> char32_t {
            return bigEndian ? (s[at] << 8) | s[at + 1] : (s[at + 1] << 8) | s[at];
        };
        char32_t cp = unit(i);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // i + 3 is the last byte of the low half, which must still lie inside the input.
            if (i + 3 >= n) return std::nullopt;
            const char32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            // A low half without a high half before it.
            return std::nullopt;
        }
        appendUtf8(out, cp);
    }
    return out;
}

// Single-byte charsets through iconv, which refuses bytes the charset leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D in Windows-1252).
std::optional<std::string> decodeWithIconv(const std::uint8_t* s, std::size_t n, const char* charset) {
    if (n == 0) return std::string();
    gsize written = 0;
    GError* error = nullptr;
    std::unique_ptr<gchar, decltype(&g_free)> converted(
        g_convert(reinterpret_cast<const gchar*>(s), static_cast<gssize>(n), "UTF-8", charset, nullptr, &written, &error),
        g_free);
    if (error) g_error_free(error);
    if (!converted) return std::nullopt;
    // The length comes from the converter, so a zero byte inside the text does not end it.
    return std::string(converted.get(), written);
}

// Names are kept in lower case, because lookupCharset folds its input before an exact comparison.
struct Alias {
    const char* name;
    TextEncoding encoding;
};
constexpr Alias kAliases[] = {
    {"utf-8", TextEncoding::Utf8},          {"utf8", TextEncoding::Utf8},
    {"unicode-1-1-utf-8", TextEncoding::Utf8},
    {"windows-1252", TextEncoding::Windows1252}, {"cp1252", TextEncoding::Windows1252},
    {"x-cp1252", TextEncoding::Windows1252},
    {"iso-8859-1", TextEncoding::Latin1},   {"iso_8859-1", TextEncoding::Latin1},
    {"iso8859-1", TextEncoding::Latin1},    {"latin1", TextEncoding::Latin1},
    {"l1", TextEncoding::Latin1},           {"iso-ir-100", TextEncoding::Latin1},
    {"cp819", TextEncoding::Latin1},        {"ibm819", TextEncoding::Latin1},
    {"csisolatin1", TextEncoding::Latin1},  {"iso_8859-1:1987", TextEncoding::Latin1},
    {"iso-8859-2", TextEncoding::Latin2},   {"iso_8859-2", TextEncoding::Latin2},
    {"iso8859-2", TextEncoding::Latin2},    {"latin2", TextEncoding::Latin2},
    {"l2", TextEncoding::Latin2},           {"iso-ir-101", TextEncoding::Latin2},
    {"csisolatin2", TextEncoding::Latin2},  {"iso_8859-2:1987", TextEncoding::Latin2},
    {"us-ascii", TextEncoding::Ascii},      {"ascii", TextEncoding::Ascii},
    {"ansi_x3.4-1968", TextEncoding::Ascii}, {"iso646-us", TextEncoding::Ascii},
    {"csascii", TextEncoding::Ascii},       {"us", TextEncoding::Ascii},
    {"utf-16", TextEncoding::Utf16},        {"csunicode", TextEncoding::Utf16},
};

}  // namespace

CharsetLookup lookupCharset(std::optional<std::string_view> ianaName) {
    if (!ianaName || ianaName->empty()) return {};
    const std::string name = lowerAscii(*ianaName);
    for (const auto& alias : kAliases)
        if (name == alias.name) return {CharsetLookup::Kind::Listed, alias.encoding};
    // Opened only to learn whether iconv knows the name, and closed again without converting
    // anything.
    GIConv probe = g_iconv_open("UTF-8", name.c_str());
    if (probe == reinterpret_cast<GIConv>(-1)) return {};
    g_iconv_close(probe);
    // The encoding is a filler here; decodeWithCharsetRule looks at the kind alone and gives up.
    return {CharsetLookup::Kind::Unlisted, TextEncoding::Utf8};
}

std::optional<std::string> decodeText(const std::uint8_t* s, std::size_t n, TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::Utf8:
        if (!isValidUtf8(s, n)) return std::nullopt;
        return std::string(reinterpret_cast<const char*>(s), n);
    case TextEncoding::Windows1252: return decodeWithIconv(s, n, "WINDOWS-1252");
    case TextEncoding::Latin1: {
        std::string out;
        out.reserve(n);
        // A Latin-1 byte equals its code point, so this decoding accepts any input.
        for (std::size_t i = 0; i < n; ++i) appendUtf8(out, s[i]);
        return out;
    }
    case TextEncoding::Latin2: return decodeWithIconv(s, n, "ISO-8859-2");
    case TextEncoding::Ascii:
        if (std::any_of(s, s + n, [](std::uint8_t b) { return b >= 0x80; })) return std::nullopt;
        return std::string(reinterpret_cast<const char*>(s), n);
    case TextEncoding::Utf16: return decodeUtf16(s, n);
    }
    return std::nullopt;
}

std::optional<std::string> decodeWithCharsetRule(const Bytes& body, std::optional<std::string_view> charset) {
    const CharsetLookup lookup = lookupCharset(charset);
    switch (lookup.kind) {
    case CharsetLookup::Kind::Listed: return decodeText(body.data(), body.size(), lookup.encoding);
    // A known charset without a decoder here fails outright, as trying the list could yield wrong
    // characters.
    case CharsetLookup::Kind::Unlisted: return std::nullopt;
    case CharsetLookup::Kind::None: break;
    }
    // The first success wins, so the order matters. UTF-8 must come before the single-byte
    // charsets: C3 A9 is then read as one letter, where Latin-1 would make two of it.
    for (TextEncoding encoding : kCharsetFallbackOrder)
        if (auto text = decodeText(body.data(), body.size(), encoding)) return text;
    return std::nullopt;
}

std::optional<std::string> charsetParameter(std::string_view contentType) {
    std::size_t pos = contentType.find(';');
    while (pos != std::string_view::npos) {
        std::size_t next = contentType.find(';', pos + 1);
        // With no further semicolon, npos serves as the length and substr takes everything that is
        // left.
        std::string_view param = contentType.substr(pos + 1, next == std::string_view::npos ? next : next - pos - 1);
        while (!param.empty() && (param.front() == ' ' || param.front() == '\t')) param.remove_prefix(1);
        const std::size_t eq = param.find('=');
        if (eq != std::string_view::npos) {
            std::string_view key = param.substr(0, eq);
            while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
            if (lowerAscii(key) == "charset") {
                std::string_view value = param.substr(eq + 1);
                while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
                while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
                // One pair of quotes is dropped. The size test keeps a lone quote from counting as
                // both ends.
                if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
                // The first charset parameter wins. Its value may be empty, which lookupCharset
                // treats like no name.
                return std::string(value);
            }
        }
        pos = next;
    }
    return std::nullopt;
}

}  // namespace ltn
