/*
 * Picks the folder the engine serves at start and checks that a snapshot folder really lies where
 * snapshots belong. getStartPath begins with the packaged folder and moves to a stored snapshot
 * only after the version, name, location and index.html checks have passed. A choice that fails
 * them is cleared from the store, so the next start does not meet it again.
 */
#include "FNLWebRoot.hpp"

#include <cctype>

#include "platform/UserDefaults.hpp"

namespace ltn {
namespace fs = std::filesystem;

fs::path snapshotsFolder(const fs::path& library) { return library / "NoCloud" / "fennel_built_snapshots"; }

std::string fennelScheme(const std::optional<std::string>& scheme) {
    if (!scheme || scheme->empty()) return "fennel";
    std::string lower = *scheme;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "http" || lower == "https" || lower == "file") return "fennel";
    return lower;
}

std::optional<fs::path> snapshotRoot(std::string_view path, const fs::path& snapshots) {
    if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
    std::error_code ec;
    // Both paths are made canonical, so a symbolic link or ".." that leads outside is resolved
    // before the comparison.
    const fs::path base = fs::canonical(snapshots, ec);
    if (ec) return std::nullopt;
    const fs::path candidate = fs::canonical(fs::path(std::string(path)), ec);
    if (ec || !fs::is_directory(candidate, ec)) return std::nullopt;
    // Strictly below the snapshot folder, compared by whole components.
    auto b = base.begin(), c = candidate.begin();
    // With base /a/s, /a/s/v1 passes and /a/s2 fails, though it begins with the same text.
    for (; b != base.end(); ++b, ++c)
        if (c == candidate.end() || *b != *c) return std::nullopt;
    // Every component matched and none is left: this is the snapshot folder itself.
    if (c == candidate.end()) return std::nullopt;
    return candidate;
}

bool isSnapshotName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

StartPath getStartPath(UserDefaults& store, const StartPathInputs& in) {
    StartPath out{in.packagedRoot};
    // Returns before the store is touched, so a stored choice survives.
    if (in.disableDeploy) return out;
    auto stored = [&](const char* key) {
        auto v = store.get(key);
        return v && v->is_string() ? v->get<std::string>() : std::string();
    };
    // Presence is tested apart because stored() turns a missing value into "", which would equal
    // an empty version.
    const bool sameBinary = store.get(kLastBinaryVersionCodeKey) && store.get(kLastBinaryVersionNameKey) &&
                            stored(kLastBinaryVersionCodeKey) == in.versionCode &&
                            stored(kLastBinaryVersionNameKey) == in.versionName;
    if (!sameBinary) {
        store.set(kLastBinaryVersionCodeKey, in.versionCode);
        store.set(kLastBinaryVersionNameKey, in.versionName);
        store.set(kServerBasePathKey, "");
        out.newBinary = true;
        return out;
    }
    const std::string basePath = stored(kServerBasePathKey);
    if (basePath.empty()) return out;
    // Only the last component is used, below the current snapshot folder: "/old/place/v1" looks
    // for "v1" there.
    const std::string name = fs::path(basePath).filename().string();
    std::optional<fs::path> root;
    if (isSnapshotName(name)) root = snapshotRoot((in.snapshots / name).string(), in.snapshots);
    std::error_code ec;
    if (!root) out.dropped = "'" + basePath + "' is not a snapshot folder";
    else if (!fs::is_regular_file(*root / "index.html", ec)) out.dropped = "'" + root->string() + "' has no index.html";
    if (out.dropped) {
        // Serving it would show an empty page the application cannot leave.
        store.set(kServerBasePathKey, "");
        return out;
    }
    out.root = *root;
    return out;
}

}  // namespace ltn
