/*
 * Derives an application's data, cache and config folders from the environment and creates them on
 * request. The roots are fixed at construction, so later changes to the environment don't move an
 * existing object.
 */
#include "AppPaths.hpp"

#include <cstdlib>
#include <system_error>

#include "Log.hpp"

namespace ltn {
namespace fs = std::filesystem;

namespace {
// Read the environment every time so tests can point XDG folders elsewhere.
fs::path xdgFolder(const char* variable, const char* fallbackBelowHome) {
    // A relative or empty value counts as unset: XDG_CACHE_HOME=cache still gives $HOME/.cache.
    if (const char* v = std::getenv(variable); v && *v == '/') return v;
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / fallbackBelowHome;
}

bool makePrivateFolder(const fs::path& p) {
    std::error_code ec;
    fs::create_directories(p, ec);
    if (ec) {
        logf("Failed to create folder %@: %@", p.string(), ec.message());
        return false;
    }
    // Sets the mode explicitly, since create_directories follows the umask and leaves an existing
    // folder's mode alone.
    fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace, ec);
    return true;
}
}  // namespace

AppPaths::AppPaths(const std::string& appId)
    : dataRoot_(xdgFolder("XDG_DATA_HOME", ".local/share") / appId),
      cacheRoot_(xdgFolder("XDG_CACHE_HOME", ".cache") / appId),
      configRoot_(xdgFolder("XDG_CONFIG_HOME", ".config") / appId) {}

fs::path AppPaths::hostConfigRoot() { return xdgFolder("XDG_CONFIG_HOME", ".config") / "lanthorn"; }

bool AppPaths::ensureCreated() const {
    bool ok = true;
    // The call stands before "&& ok" so that one failure doesn't skip the remaining folders.
    for (const fs::path& p : {documents(), library(), caches(), temporary(), configRoot_}) ok = makePrivateFolder(p) && ok;
    return ok;
}

}  // namespace ltn
