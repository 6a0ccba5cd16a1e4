#pragma once
// A file system on a folder of the application. Every path it is given is
// clamped and confined to the root (links leaving it are refused); a
// read-only one refuses every change with error 6.
#include "FileSystem.hpp"

namespace ltn {

class LTNLocalFilesystem : public LTNFileSystem {
public:
    // `root` must exist; it is made canonical here.
    LTNLocalFilesystem(std::string name, const std::filesystem::path& root, bool readOnly = false);

    const std::filesystem::path& root() const { return root_; }
    bool readOnly() const { return readOnly_; }

    Value makeEntryForPath(const std::string& fullPath, bool isDirectory) const override;
    std::optional<Value> makeEntryForLocalURL(const LTNFilesystemURL& url) const override;
    LTNPluginResult entryForLocalURI(const LTNFilesystemURL& url) const override;
    LTNPluginResult getFile(const LTNFilesystemURL& directory, const std::string& requestedPath,
                            const Value& options) const override;
    LTNPluginResult getParent(const LTNFilesystemURL& url) const override;
    LTNPluginResult getMetadata(const LTNFilesystemURL& url) const override;
    LTNPluginResult setMetadata(const LTNFilesystemURL& url, const Value& metadata) const override;
    LTNPluginResult remove(const LTNFilesystemURL& url) const override;
    LTNPluginResult removeRecursively(const LTNFilesystemURL& url) const override;
    LTNPluginResult readEntries(const LTNFilesystemURL& url) const override;
    LTNPluginResult truncate(const LTNFilesystemURL& url, std::uint64_t length) const override;
    LTNPluginResult write(const LTNFilesystemURL& url, const Bytes& data, std::uint64_t position) const override;
    LTNPluginResult copyInto(const LTNFilesystemURL& directory, const std::string& newName, const LTNFileSystem& source,
                             const LTNFilesystemURL& sourceURL, bool copy) const override;
    FileRead read(const LTNFilesystemURL& url, std::int64_t start, std::int64_t end) const override;

    std::optional<std::filesystem::path> devicePathForURL(const LTNFilesystemURL& url) const override;
    std::optional<std::string> fullPathForDevicePath(const std::filesystem::path& path) const override;
    bool isLocal() const override { return true; }

private:
    std::optional<std::filesystem::path> devicePathForFullPath(std::string_view fullPath) const;
    // The record when the device path is already known (and confined).
    Value makeEntry(std::string fullPath, bool isDirectory, const std::optional<std::filesystem::path>& device,
                    bool deviceIsDirectory) const;
    LTNPluginResult removeEntry(const LTNFilesystemURL& url, bool recursive) const;

    std::filesystem::path root_;
    bool readOnly_;
};

// The MIME type of a file name by its extension, nothing when unknown.
std::optional<std::string> mimeTypeForPath(const std::filesystem::path& path);

}  // namespace ltn
