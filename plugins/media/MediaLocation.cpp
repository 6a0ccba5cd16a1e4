/*
 * Turns the text of a play command into a URI the player can open, or into nothing. mediaURI tries
 * the forms of address in a fixed order and hands files to webFile or dataFile, or straight to
 * confinedLocalPath. By each of these routes a file is answered, as a file URL, only after it has
 * been confined to its root and found to be a regular file.
 */
#include "MediaLocation.hpp"

#include <glib.h>

#include "platform/AsciiCase.hpp"
#include "platform/PathConfinement.hpp"
#include "platform/Url.hpp"

namespace ltn {
namespace fs = std::filesystem;
namespace {

// No slash at the end, so the rest keeps its own: "/_app_file_/data/a.mp4" leaves "/data/a.mp4",
// the absolute path dataFile insists on.
constexpr std::string_view kAppFilePrefix = "/_app_file_";

std::optional<std::string> existingFile(const std::optional<fs::path>& path) {
    std::error_code ec;
    if (!path || !fs::is_regular_file(*path, ec)) return std::nullopt;
    return fileURLFromPath(*path);
}

std::optional<std::string> webFile(std::string_view relative, const MediaRoots& roots) {
    // The query and fragment are cut before decoding, so an escaped "#" stays in the name:
    // "a%231.mp4?t=5" becomes "a#1.mp4".
    auto decoded = percentDecode(relative.substr(0, relative.find_first_of("?#")));
    if (!decoded) return std::nullopt;
    return existingFile(confinedPath(roots.webRoot, *decoded));
}

std::optional<std::string> dataFile(std::string_view path, const MediaRoots& roots) {
    auto decoded = percentDecode(path.substr(0, path.find_first_of("?#")));
    if (!decoded || decoded->empty() || decoded->front() != '/') return std::nullopt;
    return existingFile(roots.confinedLocalPath(*decoded));
}

}  // namespace

std::optional<std::string> mediaURI(std::string_view url, const MediaRoots& roots) {
    // The http check below reads a C string and would stop at a NUL, missing what follows it.
    if (url.empty() || url.find('\0') != std::string_view::npos) return std::nullopt;
    if (startsWithIgnoringAsciiCase(url, "http://") || startsWithIgnoringAsciiCase(url, "https://"))
        return g_uri_is_valid(std::string(url).c_str(), G_URI_FLAGS_NONE, nullptr) ? std::optional(std::string(url))
                                                                                 : std::nullopt;
    if (startsWithIgnoringAsciiCase(url, "file://")) return existingFile(roots.confinedLocalPath(url));
    if (url.front() == '/') {
        if (url.substr(0, kAppFilePrefix.size()) == kAppFilePrefix) return dataFile(url.substr(kAppFilePrefix.size()), roots);
        return existingFile(roots.confinedLocalPath(url));
    }
    if (!roots.appScheme.empty()) {
        const std::string origin = roots.appScheme + "://localhost";
        // The slash is part of the match, so a longer host that merely begins with "localhost"
        // does not pass.
        if (startsWithIgnoringAsciiCase(url, origin + "/")) {
            const std::string_view path = url.substr(origin.size());
            if (path.substr(0, kAppFilePrefix.size()) == kAppFilePrefix)
                return dataFile(path.substr(kAppFilePrefix.size()), roots);
            return webFile(path.substr(1), roots);
        }
    }
    // Must come after the app scheme test, or it would refuse the page's own URLs too.
    if (!urlScheme(url).empty()) return std::nullopt;
    // Relative: a file of the web folder ("www/clip.mp4" or "clip.mp4").
    std::string_view relative = url;
    if (relative.substr(0, 4) == "www/") relative.remove_prefix(4);
    return webFile(relative, roots);
}

bool isHlsURI(std::string_view uri) {
    if (!startsWithIgnoringAsciiCase(uri, "http://") && !startsWithIgnoringAsciiCase(uri, "https://")) return false;
    const std::string_view path = uri.substr(0, uri.find_first_of("?#"));
    constexpr std::string_view kExtension = ".m3u8";
    // The size test keeps the subtraction from wrapping on short paths.
    return path.size() > kExtension.size() && startsWithIgnoringAsciiCase(path.substr(path.size() - kExtension.size()), kExtension);
}

}  // namespace ltn
