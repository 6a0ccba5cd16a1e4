#pragma once
// One named file system of the file plugin. Every operation takes a parsed
// URL into this file system and answers the way the page sees it; none keeps
// state between calls. They run on the plugin's file queue, never on the
// main thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "FilesystemURL.hpp"
#include "bridge/LTNPluginResult.hpp"

namespace ltn {

// Bytes of a read, their MIME type, and 0 or the error number.
struct FileRead {
    Bytes bytes;
    std::string mimeType;
    int error = 0;
};

class LTNFileSystem {
public:
    using UrlTransformer = std::function<std::string(const std::string&)>;

    explicit LTNFileSystem(std::string name) : name_(std::move(name)) {}
    virtual ~LTNFileSystem() = default;

    const std::string& name() const { return name_; }
    void setUrlTransformer(UrlTransformer transformer) { urlTransformer_ = std::move(transformer); }

    // The entry record ({isFile, isDirectory, fullPath, name, filesystemName, nativeURL}).
    virtual Value makeEntryForPath(const std::string& fullPath, bool isDirectory) const = 0;
    // The record when something is there, with the kind found on disk.
    virtual std::optional<Value> makeEntryForLocalURL(const LTNFilesystemURL& url) const = 0;
    virtual LTNPluginResult entryForLocalURI(const LTNFilesystemURL& url) const = 0;

    virtual LTNPluginResult getFile(const LTNFilesystemURL& directory, const std::string& requestedPath,
                                    const Value& options) const = 0;
    virtual LTNPluginResult getParent(const LTNFilesystemURL& url) const = 0;
    virtual LTNPluginResult getMetadata(const LTNFilesystemURL& url) const = 0;
    virtual LTNPluginResult setMetadata(const LTNFilesystemURL& url, const Value& metadata) const = 0;
    virtual LTNPluginResult remove(const LTNFilesystemURL& url) const = 0;
    virtual LTNPluginResult removeRecursively(const LTNFilesystemURL& url) const = 0;
    virtual LTNPluginResult readEntries(const LTNFilesystemURL& url) const = 0;
    virtual LTNPluginResult truncate(const LTNFilesystemURL& url, std::uint64_t length) const = 0;
    // Cuts the file at `position`, then appends `data` (the new bytes end it).
    virtual LTNPluginResult write(const LTNFilesystemURL& url, const Bytes& data, std::uint64_t position) const = 0;
    // This file system as the destination of a copy or move.
    virtual LTNPluginResult copyInto(const LTNFilesystemURL& directory, const std::string& newName,
                                     const LTNFileSystem& source, const LTNFilesystemURL& sourceURL, bool copy) const = 0;
    // [start, end) with a negative end meaning the end of the file.
    virtual FileRead read(const LTNFilesystemURL& url, std::int64_t start, std::int64_t end) const = 0;

    // The device path of an entry, confined to this file system's root.
    virtual std::optional<std::filesystem::path> devicePathForURL(const LTNFilesystemURL& url) const = 0;
    // The full path of a device path inside this file system.
    virtual std::optional<std::string> fullPathForDevicePath(const std::filesystem::path&) const { return std::nullopt; }
    virtual bool isLocal() const { return false; }

protected:
    std::string transformed(const std::string& url) const { return urlTransformer_ ? urlTransformer_(url) : url; }

private:
    std::string name_;
    UrlTransformer urlTransformer_;
};

}  // namespace ltn
