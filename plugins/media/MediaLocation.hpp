#pragma once
// Which media a play command names, as a URI for GStreamer: http(s) (HLS
// included) as given; files only inside the application's folders: absolute
// paths and file:// URLs inside the file roots, "www/…" and other relative
// paths in the web folder, and the page's own app-scheme URLs (web folder
// files and "/_app_file_/…" data files).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ltn {

struct MediaRoots {
    std::filesystem::path webRoot;
    std::string appScheme;  // lower case; empty when pages come from files
    // An absolute path or file URL as a device path inside the file roots.
    std::function<std::optional<std::filesystem::path>(std::string_view)> confinedLocalPath;
};

inline constexpr const char* kMediaNotFound = "Media not found: %@";

// A playable URI, or nothing when the text names nothing the page may play.
std::optional<std::string> mediaURI(std::string_view url, const MediaRoots& roots);

// An http(s) URL whose path ends in ".m3u8" (HTTP Live Streaming).
bool isHlsURI(std::string_view uri);

}  // namespace ltn
