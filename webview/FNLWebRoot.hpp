#pragma once
// The alternative engine's replaceable web root: the packaged web folder, or
// a downloaded snapshot folder below Library/NoCloud/fennel_built_snapshots
// that the page chose and may keep across restarts. Only folders inside that
// snapshot folder are ever served: a page cannot make the engine serve "/"
// or the user's home.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ltn {

class UserDefaults;

inline constexpr const char* kServerBasePathKey = "serverBasePath";
inline constexpr const char* kLastBinaryVersionCodeKey = "lastBinaryVersionCode";
inline constexpr const char* kLastBinaryVersionNameKey = "lastBinaryVersionName";

// Library/NoCloud/fennel_built_snapshots
std::filesystem::path snapshotsFolder(const std::filesystem::path& library);

// "fennel" unless `scheme` names another one ("http", "https", "file" and
// nothing also give "fennel"); lower case.
std::string fennelScheme(const std::optional<std::string>& scheme);

// An existing folder whose canonical path lies strictly inside `snapshots`
// (itself canonicalised); its canonical path, or nothing.
std::optional<std::filesystem::path> snapshotRoot(std::string_view path, const std::filesystem::path& snapshots);

// A stored snapshot name: one path component, not "", "." or "..".
bool isSnapshotName(std::string_view name);

struct StartPathInputs {
    bool disableDeploy = false;
    std::string versionCode;  // CFBundleVersion
    std::string versionName;  // CFBundleShortVersionString
    std::filesystem::path packagedRoot;
    std::filesystem::path snapshots;
};

struct StartPath {
    std::filesystem::path root;
    bool newBinary = false;
    // A stored choice was dropped (not a valid name, outside the snapshot
    // folder, or without index.html): why, for the log.
    std::optional<std::string> dropped;
};

// The web root at start. With deploy enabled, a new binary (stored versions
// differ) stores the versions and clears "serverBasePath"; an unchanged
// binary with a stored name serves that snapshot when it is a valid name of
// a folder inside the snapshot folder holding index.html, and otherwise
// clears the stored name and serves the packaged folder.
StartPath getStartPath(UserDefaults& store, const StartPathInputs& inputs);

}  // namespace ltn
