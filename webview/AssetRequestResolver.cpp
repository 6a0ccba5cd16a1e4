/*
 * Turns a request URL into a file path, a MIME type and two response flags, touching the disk only
 * to check that the file exists. The path is decoded once, then goes one of two ways: the app-file
 * prefix leads to a check against the data roots, everything else to the web root. Every refusal
 * returns the result as filled so far, with `found` still false.
 */
#include "AssetRequestResolver.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <system_error>

#include "platform/GObjectPtr.hpp"
#include "platform/MimeTypes.hpp"
#include "platform/PathConfinement.hpp"
#include "platform/Url.hpp"

namespace ltn {
namespace fs = std::filesystem;

namespace {

struct UriDeleter {
    void operator()(GUri* u) const { g_uri_unref(u); }
};

std::string lower(std::string s) {
    // Folds ASCII letters only, so the result does not depend on the locale.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return s;
}

bool isRegularFile(const fs::path& p) {
    // With the error_code overload, an unreadable or missing path counts as false instead of
    // throwing.
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Searches from the start after each erase, so a copy of `part` formed by joining the two sides
// goes too.
std::string withoutAll(std::string text, const std::string& part) {
    for (std::size_t at; (at = text.find(part)) != std::string::npos;) text.erase(at, part.size());
    return text;
}

}  // namespace

bool isMediaExtension(const std::string& extension) {
    static constexpr std::array<std::string_view, 11> kMedia{"m4v", "mov", "mp4", "aac", "ac3", "aiff",
                                                             "au",  "flac", "m4a", "mp3", "wav"};
    const std::string ext = lower(extension);
    return std::find(kMedia.begin(), kMedia.end(), ext) != kMedia.end();
}

AssetResolution resolveAssetRequest(const std::string& url, const std::string& scheme, const LTNHostRoots& roots) {
    AssetResolution r;
    std::unique_ptr<GUri, UriDeleter> uri(g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr));
    if (!uri) return r;
    // G_URI_FLAGS_ENCODED left the escapes in place, which is what lets the "%2f" test see them.
    const std::string rawPath = g_uri_get_path(uri.get());
    // An encoded "/" would hide a segment boundary from the checks below.
    if (lower(rawPath).find("%2f") != std::string::npos) return r;
    const auto decoded = percentDecode(rawPath);
    if (!decoded || decoded->find('\0') != std::string::npos) return r;
    const std::string& path = *decoded;
    const std::string extension = pathExtension(path);
    // Set ahead of the scheme and file checks so that a not-found answer still carries its type.
    r.mimeType = extension.empty() ? "text/html" : mimeTypeForExtension(extension);
    r.isMedia = isMediaExtension(extension);

    if (lower(g_uri_get_scheme(uri.get())) != scheme) return r;

    if (path.rfind(kAppFilePrefix, 0) == 0) {
        const fs::path file = withoutAll(path, kAppFilePrefix);
        if (!file.is_absolute()) return r;
        std::error_code ec;
        // Symlinks and ".." are resolved before the root comparison: "/data/../etc/x" is judged as
        // "/etc/x".
        const fs::path canonical = fs::weakly_canonical(file, ec);
        if (ec) return r;
        const bool inside = std::any_of(roots.dataRoots.begin(), roots.dataRoots.end(),
                                        [&](const fs::path& root) { return isWithin(root, canonical); });
        if (!inside || !isRegularFile(canonical)) return r;
        if (extension.empty()) {
            // A downloaded file without an extension must never run as a page.
            r.mimeType = "application/octet-stream";
            r.noSniff = true;
        }
        r.file = canonical;
        r.found = true;
        return r;
    }

    std::string relative = path;
    if (path.empty() || path == "/" || extension.empty()) {
        // The start page may carry a query or fragment: "index.html?a=1#top" gives "index.html". A
        // route such as "/users/42" lands here, even if the web root holds a file of that name.
        relative = roots.startPage.substr(0, roots.startPage.find_first_of("?#"));
    }
    auto file = confinedPath(roots.webRoot, relative);
    if (!file || !isRegularFile(*file)) return r;
    r.file = *file;
    r.found = true;
    return r;
}

}  // namespace ltn
