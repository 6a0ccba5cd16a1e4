#pragma once
// The freedesktop "do not back up" mark on a file or folder (the extended
// attribute user.xdg.robots.backup). File systems without user attributes
// (tmpfs) have nothing to mark: that counts as done.
#include <filesystem>

namespace ltn {

// False (errno set) when the mark could not be set or removed.
bool setExcludedFromBackup(const std::filesystem::path& path, bool excluded);

}  // namespace ltn
