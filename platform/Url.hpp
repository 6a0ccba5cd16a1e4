#pragma once
// URL helpers on GLib's GUri: file URLs, resolution and percent-encoding.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ltn {

std::string fileURLFromPath(const std::filesystem::path& path);
// The local path of a file URL; nothing for other URLs.
std::optional<std::filesystem::path> pathFromFileURL(std::string_view url);
bool isFileURL(std::string_view url);

// `relative` resolved against `base` (RFC 3986); nothing when either fails to parse.
std::optional<std::string> resolveURL(std::string_view base, std::string_view relative);

// Escapes everything but the unreserved characters (A-Z a-z 0-9 - . _ ~).
std::string percentEncodeQueryComponent(std::string_view text);
// Escapes what a path may not hold; "/" stays.
std::string percentEncodePath(std::string_view text);
// Decodes %XX; nothing when an escape is malformed.
std::optional<std::string> percentDecode(std::string_view text);

// Lower-case scheme of a URL, or empty when it has none.
std::string urlScheme(std::string_view url);

std::string htmlEscape(std::string_view text);

}  // namespace ltn
