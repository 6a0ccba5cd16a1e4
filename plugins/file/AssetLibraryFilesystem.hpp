#pragma once
// "assets-library": a photo library on phones. This desktop has none, so the
// file system finds nothing and changes nothing; it stays registered so the
// type numbers after it keep their places.
#include "FileSystem.hpp"

namespace ltn {

class LTNAssetLibraryFilesystem : public LTNFileSystem {
public:
    LTNAssetLibraryFilesystem() : LTNFileSystem("assets-library") {}

    Value makeEntryForPath(const std::string& fullPath, bool isDirectory) const override;
    std::optional<Value> makeEntryForLocalURL(const LTNFilesystemURL& url) const override;
    LTNPluginResult entryForLocalURI(const LTNFilesystemURL& url) const override;
    LTNPluginResult getFile(const LTNFilesystemURL&, const std::string&, const Value&) const override;
    LTNPluginResult getParent(const LTNFilesystemURL&) const override;
    LTNPluginResult getMetadata(const LTNFilesystemURL&) const override;
    LTNPluginResult setMetadata(const LTNFilesystemURL&, const Value&) const override;
    LTNPluginResult remove(const LTNFilesystemURL&) const override;
    LTNPluginResult removeRecursively(const LTNFilesystemURL&) const override;
    LTNPluginResult readEntries(const LTNFilesystemURL&) const override;
    LTNPluginResult truncate(const LTNFilesystemURL&, std::uint64_t) const override;
    LTNPluginResult write(const LTNFilesystemURL&, const Bytes&, std::uint64_t) const override;
    LTNPluginResult copyInto(const LTNFilesystemURL&, const std::string&, const LTNFileSystem&, const LTNFilesystemURL&,
                             bool) const override;
    FileRead read(const LTNFilesystemURL&, std::int64_t, std::int64_t) const override;
    std::optional<std::filesystem::path> devicePathForURL(const LTNFilesystemURL&) const override { return std::nullopt; }
};

}  // namespace ltn
