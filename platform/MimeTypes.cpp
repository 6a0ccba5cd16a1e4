/*
 * Turns file names into MIME types. pathExtension cuts the extension out of a path, and
 * mimeTypeForExtension lowers its case and looks it up in the fixed table. When the table has no
 * match, GLib guesses from a made-up file name, and an unsure or failed guess ends as the generic
 * binary type.
 */
#include "MimeTypes.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <utility>

#include "GObjectPtr.hpp"

namespace ltn {
namespace {

// The count must equal the number of rows: a larger one would leave pairs with empty keys, and an
// empty extension would then match one and get an empty type.
constexpr std::array<std::pair<std::string_view, std::string_view>, 46> kWebTypes{{
    {"html", "text/html"},        {"htm", "text/html"},           {"xhtml", "application/xhtml+xml"},
    {"js", "text/javascript"},    {"mjs", "text/javascript"},     {"css", "text/css"},
    {"json", "application/json"}, {"map", "application/json"},    {"wasm", "application/wasm"},
    {"svg", "image/svg+xml"},     {"png", "image/png"},           {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},       {"gif", "image/gif"},           {"webp", "image/webp"},
    {"ico", "image/x-icon"},      {"avif", "image/avif"},         {"bmp", "image/bmp"},
    {"woff", "font/woff"},        {"woff2", "font/woff2"},        {"ttf", "font/ttf"},
    {"otf", "font/otf"},          {"mp4", "video/mp4"},           {"m4v", "video/mp4"},
    {"mov", "video/quicktime"},   {"webm", "video/webm"},         {"ogv", "video/ogg"},
    {"mp3", "audio/mpeg"},        {"m4a", "audio/mp4"},           {"aac", "audio/aac"},
    {"wav", "audio/wav"},         {"flac", "audio/flac"},         {"ogg", "audio/ogg"},
    {"oga", "audio/ogg"},         {"opus", "audio/ogg"},          {"ac3", "audio/ac3"},
    {"aiff", "audio/aiff"},       {"au", "audio/basic"},          {"txt", "text/plain"},
    {"xml", "application/xml"},   {"pdf", "application/pdf"},     {"csv", "text/csv"},
    {"md", "text/markdown"},      {"zip", "application/zip"},     {"webmanifest", "application/manifest+json"},
    {"vtt", "text/vtt"},
}};

// Changes ASCII letters alone, so the result does not depend on the locale and other bytes pass
// through as they are.
std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return out;
}

}  // namespace

std::string mimeTypeForExtension(std::string_view extension) {
    const std::string ext = lower(extension);
    for (const auto& [e, type] : kWebTypes)
        if (e == ext) return std::string(type);
    // Without an extension the name below would be a bare "file.", which tells the guess nothing.
    if (ext.empty()) return "application/octet-stream";
    // The guess takes a file name, not an extension. With no data passed, the name alone decides.
    const std::string name = "file." + ext;
    gboolean uncertain = FALSE;
    GCharPtr contentType(g_content_type_guess(name.c_str(), nullptr, 0, &uncertain));
    // An uncertain guess is dropped in favour of the generic type.
    if (contentType && !uncertain) {
        GCharPtr mime(g_content_type_get_mime_type(contentType.get()));
        if (mime) return mime.get();
    }
    return "application/octet-stream";
}

// Trailing slashes go first, but one character is kept so "/" survives. "/a/b.tar.gz/" becomes
// "/a/b.tar.gz", its name is "b.tar.gz" and the result "gz". A name ending in a dot gives "".
std::string pathExtension(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // A leading dot names a hidden file, not an extension.
    if (dot == std::string_view::npos || dot == 0) return {};
    return std::string(name.substr(dot + 1));
}

}  // namespace ltn
