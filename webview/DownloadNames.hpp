#pragma once
// Names of downloaded files: what a page or server suggests made safe as one
// file name, and a name in the folder that no file has yet. No GTK here.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ltn {

// One plain file name: folders dropped, control characters and slashes
// replaced, no leading dots, at most 200 bytes (the extension kept);
// "download" when nothing is left.
std::string safeDownloadName(std::string_view suggested);

// Creates an empty file named `name` in `folder`, or "name (2).ext",
// "name (3).ext"... when taken, atomically (O_EXCL), so two downloads never
// get one file and no existing file is overwritten. Nothing on failure.
std::optional<std::filesystem::path> reserveDownloadPath(const std::filesystem::path& folder, const std::string& name);

}  // namespace ltn
