/*
 * Maps the address a page gives to a local path in one of three ways: taken directly as a device
 * path, read from a file URL, or looked up under the application's roots. Relative addresses are
 * first resolved against the page. Percent escapes are decoded before the roots are compared, so
 * the confinement sees the real path.
 */
#include "DocumentLocation.hpp"

#include <glib.h>

#include <algorithm>
#include <memory>

#include "platform/PathConfinement.hpp"
#include "platform/Url.hpp"

namespace ltn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAppFilePrefix = "/_app_file_";

// Parsed with G_URI_FLAGS_ENCODED so that escapes survive for the "%2f" test: "/a%2Fb" is refused,
// while "/a%20b" gives "/a b". A NUL is refused because C file calls would cut the path there.
std::optional<std::string> decodedPathOf(const std::string& url) {
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (!uri) return std::nullopt;
    std::string raw = g_uri_get_path(uri);
    g_uri_unref(uri);
    // An encoded "/" would hide a segment boundary from the confinement.
    std::string lowered = raw;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lowered.find("%2f") != std::string::npos) return std::nullopt;
    auto decoded = percentDecode(raw);
    if (!decoded || decoded->find('\0') != std::string::npos) return std::nullopt;
    return decoded;
}

std::optional<fs::path> appSchemeFile(const std::string& path, const LTNHostRoots& roots) {
    if (path.rfind(kAppFilePrefix, 0) == 0) {
        const fs::path file = path.substr(kAppFilePrefix.size());
        if (!file.is_absolute()) return std::nullopt;
        std::error_code ec;
        // Resolves ".." and symbolic links before the roots are compared; the canonical form is
        // also what is returned, so the path checked is the path used.
        const fs::path canonical = fs::weakly_canonical(file, ec);
        if (ec) return std::nullopt;
        for (const auto& root : roots.dataRoots)
            if (isWithin(root, canonical)) return canonical;
        return std::nullopt;
    }
    return confinedPath(roots.webRoot, path);
}

}  // namespace

std::optional<fs::path> documentPathForURL(const std::string& url, const DocumentLocationContext& context) {
    if (url.empty()) return std::nullopt;
    const std::string scheme = urlScheme(url);
    // An absolute path names a device file, whatever page asks (unless the
    // application page's web folder has a file there).
    const bool devicePath = scheme.empty() && url.front() == '/' && url.rfind(kAppFilePrefix, 0) != 0;
    if (devicePath && urlScheme(context.pageURL) != context.appScheme.value_or("file")) {
        // Query and fragment are cut before decoding, so "/a%3Fb.pdf#page=2" gives "/a?b.pdf".
        auto decoded = percentDecode(url.substr(0, url.find_first_of("?#")));
        if (!decoded || decoded->find('\0') != std::string::npos) return std::nullopt;
        return fs::path(*decoded);
    }
    std::string absolute = url;
    if (scheme.empty()) {
        if (context.pageURL.empty()) return std::nullopt;
        auto resolved = resolveURL(context.pageURL, url);
        if (!resolved) return std::nullopt;
        absolute = *resolved;
    }
    const std::string resolvedScheme = urlScheme(absolute);
    auto path = decodedPathOf(absolute);
    if (!path) return std::nullopt;
    if (resolvedScheme == "file") return fs::path(*path);
    if (context.appScheme && resolvedScheme == *context.appScheme && context.roots) {
        // An absolute path written by the page names a device file unless
        // the web folder has a file there.
        auto file = appSchemeFile(*path, *context.roots);
        std::error_code ec;
        // The error_code overload does not throw; a failed lookup counts as no file there, and the
        // device path is used.
        if (devicePath && !(file && fs::exists(*file, ec))) return fs::path(*path);
        return file;
    }
    return std::nullopt;
}

}  // namespace ltn
