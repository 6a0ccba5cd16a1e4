#pragma once
// The one helper that confines outside paths to a root folder. It normalises
// first (NUL, "..", symlinks) and checks containment last.
#include <filesystem>
#include <optional>
#include <string_view>

namespace ltn {

// `relative` is a decoded path below `root` ("a/b.txt", "/a/b.txt"). Empty
// and "." segments are skipped; ".." and NUL refuse the path. The result is
// canonical (symlinks resolved as far as the path exists) and inside the
// canonical root, or nothing.
std::optional<std::filesystem::path> confinedPath(const std::filesystem::path& root, std::string_view relative);

// True when `path`, made canonical, is `root` or lies beneath it.
bool isWithin(const std::filesystem::path& root, const std::filesystem::path& path);

// A single safe file name: not empty, ".", "..", and without "/" or NUL.
bool isPlainFileName(std::string_view name);

}  // namespace ltn
