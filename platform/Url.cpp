/*
 * Converts between texts, paths and URLs. Both percent-encoders share escape and differ in which
 * characters they leave alone, while percentDecode reverses either. File URLs are built with the
 * path encoder and read back by GLib, after urlScheme has confirmed the scheme. Malformed input
 * gives nothing or an empty string.
 */
#include "Url.hpp"

#include <glib.h>

#include <memory>

namespace ltn {

namespace {
// GLib allocates the strings it returns, so they must go back through g_free.
struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};
using GString_ = std::unique_ptr<char, GFreeDeleter>;

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Works byte by byte, so a UTF-8 "é" becomes "%C3%A9" and a space "%20". "%" is encoded as well,
// so text that is already encoded gets encoded twice.
std::string escape(std::string_view text, bool keepPathCharacters) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        // Path mode keeps "/" and other characters legal in a path. "?" and "#" are still encoded,
        // since they would end the path within a URL.
        const bool keep = isUnreserved(c) ||
                          (keepPathCharacters && (c == '/' || c == '!' || c == '$' || c == '&' || c == '\'' ||
                                                  c == '(' || c == ')' || c == '*' || c == '+' || c == ',' ||
                                                  c == ';' || c == '=' || c == ':' || c == '@'));
        if (keep) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            // The high four bits come first: "/" is 47, or 2 * 16 + 15, and gives "2F".
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}
}  // namespace

std::string fileURLFromPath(const std::filesystem::path& path) {
    return "file://" + percentEncodePath(path.string());
}

bool isFileURL(std::string_view url) { return urlScheme(url) == "file"; }

std::optional<std::filesystem::path> pathFromFileURL(std::string_view url) {
    if (!isFileURL(url)) return std::nullopt;
    // Also undoes the percent-encoding. A null result means the URL could not be turned into a
    // local path.
    GString_ path(g_filename_from_uri(std::string(url).c_str(), nullptr, nullptr));
    if (!path) return std::nullopt;
    return std::filesystem::path(path.get());
}

std::optional<std::string> resolveURL(std::string_view base, std::string_view relative) {
    // The flag keeps percent escapes as they are in the result, so an encoded "/" does not turn
    // into a separator.
    GString_ resolved(g_uri_resolve_relative(std::string(base).c_str(), std::string(relative).c_str(),
                                             G_URI_FLAGS_ENCODED, nullptr));
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

std::string percentEncodeQueryComponent(std::string_view text) { return escape(text, false); }

std::string percentEncodePath(std::string_view text) { return escape(text, true); }

// One bad escape refuses the whole text. "+" stays a plus sign, and "%00" yields a NUL byte, so
// the result may hold one.
std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both hex digits must lie within the text, so "%4" at the end is refused.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

// The result is in lower case, so callers can compare it directly: "MAILTO:x" gives "mailto". A
// colon alone is not enough, as "/a:b" has a "/" before it and gives "".
std::string urlScheme(std::string_view url) {
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        // Digits, "+", "-" and "." are allowed from the second character on.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!ok) return {};
        scheme.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return scheme;
}

// Looks at each input character once, so the "&" of an entity just written is not escaped again.
// Both kinds of quote are covered, so the result also fits inside a quoted attribute value.
std::string htmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

}  // namespace ltn
