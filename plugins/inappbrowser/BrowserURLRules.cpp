/*
 * Decides by scheme, and for files by location, what the browser window may load and what may go
 * to the desktop. Both checks refuse whatever no rule admits.
 */
#include "BrowserURLRules.hpp"

#include <glib.h>

#include <algorithm>
#include <system_error>

#include "platform/GObjectPtr.hpp"
#include "platform/PathConfinement.hpp"
#include "platform/Url.hpp"

namespace ltn {
namespace {

// The file a file: URL names, for this machine only.
std::optional<std::filesystem::path> localFile(const std::string& url) {
    gchar* host = nullptr;
    GCharPtr path(g_filename_from_uri(url.c_str(), &host, nullptr));
    GCharPtr hostGuard(host);
    // A URL without a host, or with "localhost", names this machine; a file on another host is
    // refused.
    if (!path || (host && std::string_view(host) != "localhost")) return std::nullopt;
    return std::filesystem::path(path.get());
}

}  // namespace

bool browserMayLoad(const std::string& url, bool topLevel, const BrowserRoots& roots) {
    const std::string scheme = urlScheme(url);
    if (scheme == "http" || scheme == "https") return true;
    // Empty documents show nothing of anywhere.
    if (url == "about:blank" || (!topLevel && url == "about:srcdoc")) return true;
    // Without a navigationAllowed callback every file is refused, even one inside a root.
    if (scheme != "file" || !roots.navigationAllowed || !roots.navigationAllowed(url)) return false;
    const auto file = localFile(url);
    std::error_code ec;
    if (!file || !std::filesystem::is_regular_file(*file, ec)) return false;
    // An empty root is skipped rather than compared, so an unset folder admits nothing. One
    // matching root is enough.
    return std::any_of(roots.roots.begin(), roots.roots.end(),
                       [&](const std::filesystem::path& root) { return !root.empty() && isWithin(root, *file); });
}

bool systemMayOpen(const std::string& url, const std::vector<std::string>& declaredSchemes) {
    const std::string scheme = urlScheme(url);
    if (scheme.empty()) return false;
    for (const char* allowed : {"http", "https", "mailto", "tel", "sms"})
        if (scheme == allowed) return true;
    return std::find(declaredSchemes.begin(), declaredSchemes.end(), scheme) != declaredSchemes.end();
}

}  // namespace ltn
