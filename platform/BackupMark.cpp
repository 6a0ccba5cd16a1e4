/*
 * Sets or removes one extended attribute that asks backup programs to skip a path.
 */
#include "BackupMark.hpp"

#include <sys/xattr.h>

#include <cerrno>

namespace ltn {

namespace {
constexpr const char* kNoBackupAttribute = "user.xdg.robots.backup";
}

bool setExcludedFromBackup(const std::filesystem::path& path, bool excluded) {
    const int rc = excluded ? ::setxattr(path.c_str(), kNoBackupAttribute, "false", 5, 0)
                            : ::removexattr(path.c_str(), kNoBackupAttribute);
    if (rc == 0) return true;
    // Removing a mark that isn't there (ENODATA) succeeds, so clearing can be repeated.
    return errno == ENOTSUP || errno == EOPNOTSUPP || (!excluded && errno == ENODATA);
}

}  // namespace ltn
