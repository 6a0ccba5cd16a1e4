/*
 * Answers file requests without touching the disk, so its results depend only on the arguments.
 * Entry records are built from the path text alone, and the operations that would find, read or
 * change something return a fixed error. The errors come in two forms: ioError carries a number
 * from FileError.hpp, while unsupported carries a sentence with the MalformedUrl status. No state
 * is kept beyond the name and URL transformer held by the base class.
 */
#include "AssetLibraryFilesystem.hpp"

#include "FileError.hpp"

namespace ltn {

namespace {
LTNPluginResult ioError(int code) { return LTNPluginResult::messageAsInt(LTNCommandStatus::IoError, code); }
LTNPluginResult unsupported(const char* action) {
    return LTNPluginResult::messageAsString(LTNCommandStatus::MalformedUrl,
                                            std::string(action) + " not supported for assets-library URLs.");
}
}  // namespace

Value LTNAssetLibraryFilesystem::makeEntryForPath(const std::string& fullPath, bool isDirectory) const {
    const auto slash = fullPath.rfind('/');
    // An empty path and "/" both get the name "/". Otherwise the name is what follows the last
    // slash, so "/asset/a.jpg" gives "a.jpg". A query is not cut off here.
    const std::string last = fullPath.empty() || fullPath == "/" ? "/"
                             : slash == std::string::npos        ? fullPath
                                                                 : fullPath.substr(slash + 1);
    return Value{
        {"isFile", !isDirectory},
        {"isDirectory", isDirectory},
        {"fullPath", fullPath},
        {"name", last},
        {"filesystemName", name()},
        {"nativeURL", transformed("assets-library:/" + fullPath)},
    };
}

// Returns a record for whatever path is given, marked as a file, so a filled result here does not
// prove that an asset exists.
std::optional<Value> LTNAssetLibraryFilesystem::makeEntryForLocalURL(const LTNFilesystemURL& url) const {
    return makeEntryForPath(url.fullPath(), false);
}

LTNPluginResult LTNAssetLibraryFilesystem::entryForLocalURI(const LTNFilesystemURL& url) const {
    return LTNPluginResult(LTNCommandStatus::Ok, makeEntryForPath(url.fullPath(), false));
}

LTNPluginResult LTNAssetLibraryFilesystem::getFile(const LTNFilesystemURL&, const std::string&, const Value&) const {
    return unsupported("getFile");
}
LTNPluginResult LTNAssetLibraryFilesystem::getParent(const LTNFilesystemURL&) const { return ioError(file::NotReadable); }
LTNPluginResult LTNAssetLibraryFilesystem::getMetadata(const LTNFilesystemURL&) const { return ioError(file::NotFound); }
LTNPluginResult LTNAssetLibraryFilesystem::setMetadata(const LTNFilesystemURL&, const Value&) const {
    return LTNPluginResult::resultWithStatus(LTNCommandStatus::Error);
}
LTNPluginResult LTNAssetLibraryFilesystem::remove(const LTNFilesystemURL&) const {
    return ioError(file::InvalidModification);
}
LTNPluginResult LTNAssetLibraryFilesystem::removeRecursively(const LTNFilesystemURL&) const {
    return unsupported("removeRecursively");
}
LTNPluginResult LTNAssetLibraryFilesystem::readEntries(const LTNFilesystemURL&) const { return unsupported("readEntries"); }
LTNPluginResult LTNAssetLibraryFilesystem::truncate(const LTNFilesystemURL&, std::uint64_t) const {
    return ioError(file::NoModificationAllowed);
}
LTNPluginResult LTNAssetLibraryFilesystem::write(const LTNFilesystemURL&, const Bytes&, std::uint64_t) const {
    return ioError(file::NoModificationAllowed);
}
LTNPluginResult LTNAssetLibraryFilesystem::copyInto(const LTNFilesystemURL&, const std::string&, const LTNFileSystem&,
                                                    const LTNFilesystemURL&, bool) const {
    return ioError(file::InvalidModification);
}
// The non-zero error decides the outcome: LTNFile::read and LTNFile::loadURL both test it before
// they use the bytes or the type.
FileRead LTNAssetLibraryFilesystem::read(const LTNFilesystemURL&, std::int64_t, std::int64_t) const {
    return {{}, "*/*", file::NotFound};
}

}  // namespace ltn
