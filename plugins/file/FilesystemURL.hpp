#pragma once
// "ltnfile://localhost/<file system><full path>" and "assets-library:/..."
// addresses of entries. The full path is decoded and may carry "?query".
#include <optional>
#include <string>
#include <string_view>

namespace ltn {

class LTNFilesystemURL {
public:
    static constexpr std::string_view kScheme = "ltnfile";

    // Nothing when the text is not such a URL (other scheme or host, a bad
    // escape, a NUL); a URL without a file-system name still parses.
    static std::optional<LTNFilesystemURL> parse(std::string_view text);
    // The URL for an entry: the full path is escaped where a URL needs it.
    static LTNFilesystemURL forFullPath(const std::string& fileSystemName, const std::string& fullPath);

    const std::string& url() const { return url_; }
    const std::optional<std::string>& fileSystemName() const { return fileSystemName_; }
    const std::string& fullPath() const { return fullPath_; }
    // "ltnfile://localhost/<name><full path>".
    std::string absoluteURL() const;

private:
    std::string url_;
    std::optional<std::string> fileSystemName_;
    std::string fullPath_;
};

// The full path without its "?query".
std::string_view withoutQuery(std::string_view fullPath);
// Last path component ("/" for the root), query removed.
std::string lastPathComponent(std::string_view fullPath);

}  // namespace ltn
