/*
 * Turns settings into the origin pages are served from, then uses that origin to map file URLs,
 * recognise the application's own URLs and decide navigations. deriveEngineOrigin comes first,
 * since the other functions take its result as an argument. In file mode URLs stay as they are and
 * ownership is judged by path; otherwise scheme and host decide. The functions keep no state
 * between calls.
 */
#include "LTNWebViewEngineRules.hpp"

#include <glib.h>

#include <algorithm>
#include <array>

#include "AssetRequestResolver.hpp"
#include "bridge/LTNPlugin.hpp"
#include "bridge/LTNSettings.hpp"
#include "platform/PathConfinement.hpp"
#include "platform/Url.hpp"

namespace ltn {
namespace fs = std::filesystem;

namespace {
// Names that cannot serve as the application's scheme; deriveEngineOrigin replaces them with
// "app".
constexpr std::array<std::string_view, 10> kWebViewSchemes{"http", "https", "ws",   "wss",  "ftp",
                                                           "file", "about", "data", "blob", "javascript"};

struct UriDeleter {
    void operator()(GUri* u) const { g_uri_unref(u); }
};

std::string suffixOf(const std::string& url) {
    const std::size_t at = url.find_first_of("?#");
    return at == std::string::npos ? std::string() : url.substr(at);
}

// Resolving "?x" or "#y" against the base keeps its path; plain concatenation is the fallback when
// resolution fails.
std::string withSuffix(std::string base, const std::string& suffix) {
    if (suffix.empty()) return base;
    if (auto resolved = resolveURL(base, suffix)) return *resolved;
    return base + suffix;
}
}  // namespace

LTNEngineOrigin deriveEngineOrigin(const LTNSettings& settings) {
    LTNEngineOrigin o;
    const auto scheme = settings.stringSettingForKey("scheme");
    const std::string lowered = scheme ? lowercased(*scheme) : std::string();
    if (!scheme || lowered == "file") return o;
    o.fileMode = false;
    const bool servedByWebView =
        lowered.empty() || std::find(kWebViewSchemes.begin(), kWebViewSchemes.end(), lowered) != kWebViewSchemes.end() ||
        urlScheme(lowered + ":") != lowered;  // not a valid scheme name
    o.scheme = servedByWebView ? "app" : lowered;
    const auto host = settings.stringSettingForKey("hostname");
    o.host = host && !host->empty() ? *host : "localhost";
    o.assetsURL = o.scheme + "://" + o.host;
    return o;
}

std::string rewriteFileURL(const std::string& url, const LTNEngineOrigin& origin, const LTNHostRoots& c) {
    auto path = pathFromFileURL(url.substr(0, url.find_first_of("?#")));
    if (!path || origin.fileMode) return url;
    const std::string suffix = suffixOf(url);
    std::error_code ec;
    const fs::path file = fs::weakly_canonical(*path, ec);
    if (ec) return url;
    // The canonical path is compared as is, so startPageFile must be canonical too. This test
    // precedes the root checks so that the configured start path wins.
    if (c.startPageFile && file == *c.startPageFile) {
        const std::string startPath = c.startPage.substr(0, c.startPage.find_first_of("?#"));
        return withSuffix(origin.assetsURL + "/" + startPath, suffix);
    }
    if (isWithin(c.webRoot, file)) {
        const fs::path relative = file.lexically_relative(fs::weakly_canonical(c.webRoot, ec));
        return withSuffix(origin.assetsURL + "/" + percentEncodePath(relative.generic_string()), suffix);
    }
    const bool inDataRoot =
        std::any_of(c.dataRoots.begin(), c.dataRoots.end(), [&](const fs::path& root) { return isWithin(root, file); });
    if (inDataRoot) return withSuffix(origin.assetsURL + kAppFilePrefix + percentEncodePath(file.string()), suffix);
    return url;
}

bool isOwnOrigin(const std::string& url, const LTNEngineOrigin& origin, const fs::path& webRoot) {
    if (origin.fileMode) {
        auto path = pathFromFileURL(url.substr(0, url.find_first_of("?#")));
        return path && isWithin(webRoot, *path);
    }
    std::unique_ptr<GUri, UriDeleter> uri(g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr));
    if (!uri || !g_uri_get_host(uri.get())) return false;
    return lowercased(g_uri_get_scheme(uri.get())) == origin.scheme &&
           lowercased(g_uri_get_host(uri.get())) == lowercased(origin.host) && g_uri_get_port(uri.get()) == -1;
}

// One false cancels at once and later plugins are not asked, but true does not end the loop:
// answers of none, true, false give Cancel.
LTNNavigationVerdict decideNavigation(const std::vector<std::shared_ptr<LTNPlugin>>& plugins,
                                      const LTNNavigationRequest& request, LTNNavigationType type,
                                      const LTNEngineOrigin& origin) {
    bool asked = false;
    for (const auto& plugin : plugins) {
        const std::optional<bool> answer = plugin->shouldOverrideLoadWithRequest(request, type);
        if (!answer) continue;
        asked = true;
        if (!*answer) return LTNNavigationVerdict::Cancel;
    }
    if (asked) return LTNNavigationVerdict::Allow;
    // No filter configured: the engine's own pages still load.
    const std::string scheme = urlScheme(request.url);
    // File URLs pass here even when the origin uses its own scheme.
    if (scheme == "file" || (!origin.fileMode && scheme == origin.scheme)) return LTNNavigationVerdict::Allow;
    return LTNNavigationVerdict::CancelAndReportOpenedURL;
}

}  // namespace ltn
