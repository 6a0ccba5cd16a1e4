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

// `path` with "." and empty segments dropped and each ".." taking the segment
// before it away (at the top a ".." is dropped alone), so the result never
// climbs above where it starts; a leading "/" is kept. Nothing for NUL.
std::optional<std::string> clampedPath(std::string_view path);

// The same confinement as confinedPath, for paths that may hold "..": they
// are clamped first, then joined to `root` and checked. The result keeps the
// last segment as written (a link there is checked, not followed), so
// removing or renaming a link acts on the link.
std::optional<std::filesystem::path> confinedClampedPath(const std::filesystem::path& root, std::string_view path);

// True when `path`, made canonical, is `root` or lies beneath it.
bool isWithin(const std::filesystem::path& root, const std::filesystem::path& path);

// A single safe file name: not empty, ".", "..", and without "/" or NUL.
bool isPlainFileName(std::string_view name);

}  // namespace ltn
