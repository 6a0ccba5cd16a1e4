/*
 * Serves a folder on the device as a file system for the page. A page's path is clamped, joined to
 * the root through devicePathForFullPath, and only then handed to the POSIX and std::filesystem
 * calls; the outcome goes back as an entry record, a count or an error number. The methods are
 * const and cache nothing, so each request looks at the disk again. What they share is the root
 * and the read-only flag, both fixed by the constructor. Operations that change the disk test that
 * flag before they touch it.
 */
#include "LocalFilesystem.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "FileError.hpp"
#include "platform/BackupMark.hpp"
#include "platform/FileDescriptor.hpp"
#include "platform/Log.hpp"
#include "platform/MimeTypes.hpp"
#include "platform/PathConfinement.hpp"
#include "platform/Url.hpp"

namespace ltn {
namespace fs = std::filesystem;

namespace {

// The one key setMetadata acts on; an object without it is answered with an error.
constexpr const char* kBackupMetadataKey = "com.apple.MobileBackup";

// Both helpers send a number from the same set and differ in the status beside it. getMetadata and
// write report their failures through plainError, apart from write's read-only answer; the other
// methods use ioError.
LTNPluginResult ioError(int code) { return LTNPluginResult::messageAsInt(LTNCommandStatus::IoError, code); }
LTNPluginResult plainError(int code) { return LTNPluginResult::messageAsInt(LTNCommandStatus::Error, code); }
LTNPluginResult ok(Value message) { return LTNPluginResult(LTNCommandStatus::Ok, std::move(message)); }

// Both fields stay false when nothing can be found, so a caller has to test exists before it reads
// directory == false as "a file".
struct Kind {
    bool exists = false;
    bool directory = false;
};

// stat follows links: a link to a folder counts as a folder, and a link whose target is gone
// counts as missing. Any other stat failure, such as a folder that may not be searched, also reads
// as missing.
Kind kindAt(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {true, S_ISDIR(st.st_mode)};
}

// errno of a failed copy or move as the page's number.
int transferError(int error) {
    // The default takes in the refusals that concern the shape of the tree, for example ENOTEMPTY
    // when a folder is renamed onto one that still has contents.
    switch (error) {
        case EIO:
        case EFBIG: return file::NotReadable;
        case ENOSPC:
        case EDQUOT: return file::QuotaExceeded;
        case EACCES:
        case EPERM:
        case EROFS: return file::NoModificationAllowed;
        default: return file::InvalidModification;
    }
}

// Unlike transferError, this gives ENOENT its own number, because an entry that vanished before
// its removal is an ordinary outcome.
int removalError(int error) {
    switch (error) {
        case ENOENT: return file::NotFound;
        case EACCES:
        case EPERM:
        case EROFS: return file::NoModificationAllowed;
        default: return file::Abort;
    }
}

// A directory is never "inside" a copy of itself: the rule compares the
// path texts, so a sibling whose name starts with the source's is refused too.
bool canCopyOrMove(const std::string& source, const std::string& destination) {
    // The text checked for a slash starts at the source's last character. With source "/a/b", the
    // target "/a/b/c" gives from 3 and length 2, so "b/" is refused. The target "/a/bc" gives just
    // "b" and passes, while "/a/bc/b" gives "bc/" and is refused.
    const auto found = destination.find(source);
    if (found == std::string::npos) return true;
    // An empty source is found in any text, and size() - 1 below would wrap around, so it is
    // turned away first.
    if (source.empty()) return false;
    const std::size_t from = source.size() - 1;
    const std::size_t length = destination.size() - source.size();
    return destination.substr(from, length).find('/') == std::string::npos;
}

// Adding the slash twice does no harm, which lets makeEntryForPath and makeEntry both call this on
// the same path. Empty text becomes "/".
std::string withTrailingSlash(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

}  // namespace

std::optional<std::string> mimeTypeForPath(const fs::path& path) {
    const std::string extension = pathExtension(path.string());
    if (extension.empty()) return std::nullopt;
    std::string type = mimeTypeForExtension(extension);
    if (type == "application/octet-stream") return std::nullopt;
    return type;
}

// The root is stored with its links resolved, because fullPathForDevicePath compares it with other
// paths as text. A folder that cannot be resolved, for instance because it does not exist yet,
// keeps its normalized spelling instead of making the constructor throw.
LTNLocalFilesystem::LTNLocalFilesystem(std::string name, const fs::path& root, bool readOnly)
    : LTNFileSystem(std::move(name)), readOnly_(readOnly) {
    std::error_code ec;
    root_ = fs::canonical(root, ec);
    if (ec) root_ = root.lexically_normal();
}

// The way from a page's path to the disk for the methods below. The query is cut off first so that
// it cannot become part of a file name. An empty result means the path was refused, and callers
// must test for it before using the path.
std::optional<fs::path> LTNLocalFilesystem::devicePathForFullPath(std::string_view fullPath) const {
    return confinedClampedPath(root_, withoutQuery(fullPath));
}

std::optional<fs::path> LTNLocalFilesystem::devicePathForURL(const LTNFilesystemURL& url) const {
    return devicePathForFullPath(url.fullPath());
}

// The reverse of devicePathForFullPath, done on text without touching the disk. With root
// "/data/files", "/data/files/a/b" becomes "/a/b" and the root itself becomes "/". Relative paths
// and paths outside the root give nothing.
std::optional<std::string> LTNLocalFilesystem::fullPathForDevicePath(const fs::path& path) const {
    const std::optional<std::string> clamped = clampedPath(path.string());
    if (!clamped || clamped->empty() || clamped->front() != '/') return std::nullopt;
    const std::string root = root_.string();
    if (*clamped == root) return std::string("/");
    // With this root, the prefix below would be "//" and match no path, so the path is returned
    // whole.
    if (root == "/") return *clamped;
    // The slash is part of the comparison, so "/data/files2/x" is not taken to lie in
    // "/data/files".
    if (clamped->compare(0, root.size() + 1, root + "/") != 0) return std::nullopt;
    return clamped->substr(root.size());
}

// The caller decides what the page is told the entry is; the disk decides whether the native URL
// ends in a slash. A refused path still yields an entry, built from an empty native URL.
Value LTNLocalFilesystem::makeEntryForPath(const std::string& fullPath, bool isDirectory) const {
    const std::string path = isDirectory ? withTrailingSlash(fullPath) : fullPath;
    const auto device = devicePathForFullPath(path);
    return makeEntry(path, isDirectory, device, device && kindAt(*device).directory);
}

Value LTNLocalFilesystem::makeEntry(std::string fullPath, bool isDirectory, const std::optional<fs::path>& device,
                                    bool deviceIsDirectory) const {
    if (isDirectory) fullPath = withTrailingSlash(std::move(fullPath));
    std::string nativeURL;
    if (device) {
        nativeURL = fileURLFromPath(*device);
        if (deviceIsDirectory) nativeURL = withTrailingSlash(nativeURL);
    }
    // Must be taken before the record below moves fullPath away.
    std::string name = lastPathComponent(fullPath);
    return Value{
        {"isFile", !isDirectory},
        {"isDirectory", isDirectory},
        {"fullPath", std::move(fullPath)},
        {"name", std::move(name)},
        {"filesystemName", this->name()},
        {"nativeURL", transformed(nativeURL)},
    };
}

// Gives nothing for a refused path as well as for a missing entry; entryForLocalURI turns both
// into NotFound.
std::optional<Value> LTNLocalFilesystem::makeEntryForLocalURL(const LTNFilesystemURL& url) const {
    const auto device = devicePathForURL(url);
    if (!device) return std::nullopt;
    const Kind kind = kindAt(*device);
    if (!kind.exists) return std::nullopt;
    const std::optional<std::string> full = clampedPath(url.fullPath().empty() ? "/" : url.fullPath());
    return makeEntryForPath(full.value_or("/"), kind.directory);
}

LTNPluginResult LTNLocalFilesystem::entryForLocalURI(const LTNFilesystemURL& url) const {
    if (auto entry = makeEntryForLocalURL(url)) return ok(std::move(*entry));
    return ioError(file::NotFound);
}

// Looks up a file or folder below the given directory and, with "create", makes it if missing. The
// checks run from the text of the path to its confinement to the disk, so a badly formed or
// refused path is answered before anything is looked up or made.
LTNPluginResult LTNLocalFilesystem::getFile(const LTNFilesystemURL& directory, const std::string& requestedPath,
                                            const Value& options) const {
    if (requestedPath.find(':') != std::string::npos) return ioError(file::Encoding);
    // Accepts true or a nonzero number. A missing key, null or a string such as "true" counts as
    // false.
    auto flag = [&](const char* key) {
        return options.is_object() && options.contains(key) && (options[key].is_number() || options[key].is_boolean()) &&
               (options[key].is_boolean() ? options[key].get<bool>() : options[key].get<double>() != 0);
    };
    const bool create = flag("create"), exclusive = flag("exclusive"), wantDirectory = flag("getDir");
    // The request is joined to the directory before clamping, so the clamp sees the whole path:
    // "/docs" and "a.txt" give "/docs/a.txt".
    const std::optional<std::string> fullPath =
        clampedPath(std::string(withoutQuery(directory.fullPath())) + "/" + requestedPath);
    if (!fullPath) return ioError(file::Encoding);
    const std::string full = fullPath->empty() ? "/" : *fullPath;
    const auto device = devicePathForFullPath(full);
    if (!device) return ioError(file::Security);
    const Kind kind = kindAt(*device);

    if (kind.exists && !create && kind.directory != wantDirectory) return ioError(file::TypeMismatch);
    if (!kind.exists && !create) return ioError(file::NotFound);
    if (kind.exists && create && exclusive) return ioError(file::PathExists);
    if (!kind.exists && create) {
        // Tested only when something has to be made, so lookups still work on a read-only file
        // system, even with "create" set.
        if (readOnly_) return ioError(file::NoModificationAllowed);
        if (wantDirectory) {
            // Makes one level only: when the parent folder is missing, mkdir fails and the page
            // gets Abort.
            if (::mkdir(device->c_str(), 0777) != 0) {
                logf("error creating directory: %@", std::string(std::strerror(errno)));
                return ioError(file::Abort);
            }
        } else {
            // O_EXCL makes the open fail if another process has put something there since the
            // check above, so an existing file is never mistaken for a new one.
            FileDescriptor fd(::open(device->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
            if (!fd) return ioError(file::Abort);
        }
    }
    return ok(makeEntryForPath(full, wantDirectory));
}

LTNPluginResult LTNLocalFilesystem::getParent(const LTNFilesystemURL& url) const {
    const std::optional<std::string> clamped = clampedPath(withoutQuery(url.fullPath()));
    if (!clamped) return ioError(file::Encoding);
    std::string parent = *clamped;
    const auto slash = parent.rfind('/');
    // "/a/b" gives "/a", and "/a" gives "/". The root is its own parent, so walking upwards ends
    // there without an error.
    parent = slash == std::string::npos || slash == 0 ? "/" : parent.substr(0, slash);
    const auto device = devicePathForFullPath(parent);
    if (!device) return ioError(file::NotFound);
    const Kind kind = kindAt(*device);
    if (!kind.exists) return ioError(file::NotFound);
    return ok(makeEntryForPath(parent, kind.directory));
}

LTNPluginResult LTNLocalFilesystem::getMetadata(const LTNFilesystemURL& url) const {
    const auto device = devicePathForURL(url);
    struct stat st {};
    if (!device || ::stat(device->c_str(), &st) != 0) {
        // A refused path never reached stat, so errno would hold an unrelated value; ENOENT stands
        // in for it. The code is saved before logging, which could overwrite errno.
        const int error = device ? errno : ENOENT;
        logf("error getting metadata: %@", std::string(std::strerror(error)));
        return plainError(error == ENOENT ? file::NotFound : file::Abort);
    }
    // Anything but a regular file reports size 0, and folders get the generic type. The date is in
    // whole milliseconds since the epoch: 1700000000 s and 250999999 ns become 1700000000250.
    Value record{
        {"fullPath", url.fullPath()},
        {"type", S_ISDIR(st.st_mode) ? std::string("application/octet-stream")
                                     : mimeTypeForPath(*device).value_or("application/octet-stream")},
        {"name", device->filename().empty() ? device->string() : device->filename().string()},
        {"size", S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0},
        {"lastModifiedDate",
         static_cast<double>(st.st_mtim.tv_sec) * 1000.0 + static_cast<double>(st.st_mtim.tv_nsec / 1000000)},
    };
    return ok(std::move(record));
}

LTNPluginResult LTNLocalFilesystem::setMetadata(const LTNFilesystemURL& url, const Value& metadata) const {
    const auto device = devicePathForURL(url);
    if (!device || readOnly_ || !metadata.is_object() || !metadata.contains(kBackupMetadataKey))
        return LTNPluginResult::resultWithStatus(LTNCommandStatus::Error);
    const Value& flag = metadata[kBackupMetadataKey];
    if (!flag.is_number() && !flag.is_boolean()) return LTNPluginResult::resultWithStatus(LTNCommandStatus::Error);
    const bool excluded = flag.is_boolean() ? flag.get<bool>() : flag.get<double>() != 0;
    // The entry must exist before it is marked; a missing one and a failed marking get the same
    // bare error.
    if (!kindAt(*device).exists || !setExcludedFromBackup(*device, excluded))
        return LTNPluginResult::resultWithStatus(LTNCommandStatus::Error);
    return LTNPluginResult::resultWithStatus(LTNCommandStatus::Ok);
}

LTNPluginResult LTNLocalFilesystem::removeEntry(const LTNFilesystemURL& url, bool recursive) const {
    const std::optional<std::string> clamped = clampedPath(withoutQuery(url.fullPath()));
    // A root is never removed: it holds the application's databases and stores.
    if (!clamped || clamped->empty() || *clamped == "/") return ioError(file::NoModificationAllowed);
    if (readOnly_) return ioError(file::NoModificationAllowed);
    const auto device = devicePathForFullPath(*clamped);
    if (!device) return ioError(file::NotFound);
    struct stat st {};
    // lstat examines a link itself, so a link whose target is gone still counts as present, where
    // kindAt would call it missing.
    if (::lstat(device->c_str(), &st) != 0) return ioError(file::NotFound);
    std::error_code ec;
    if (!recursive) {
        // is_empty returns false when it fails, so a folder that cannot be read is treated as not
        // empty and is kept.
        if (S_ISDIR(st.st_mode) && !fs::is_empty(*device, ec)) return ioError(file::InvalidModification);
        // fs::remove returns false without an error when the entry is already gone. Setting one
        // here makes the page get NotFound instead of success.
        if (!fs::remove(*device, ec) && !ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    } else {
        fs::remove_all(*device, ec);  // never follows links
    }
    if (ec) {
        logf("error removing filesystem entry at %@: %@", device->string(), ec.message());
        return ioError(removalError(ec.value()));
    }
    return LTNPluginResult::resultWithStatus(LTNCommandStatus::Ok);
}

LTNPluginResult LTNLocalFilesystem::remove(const LTNFilesystemURL& url) const { return removeEntry(url, false); }
LTNPluginResult LTNLocalFilesystem::removeRecursively(const LTNFilesystemURL& url) const { return removeEntry(url, true); }

LTNPluginResult LTNLocalFilesystem::readEntries(const LTNFilesystemURL& url) const {
    const auto device = devicePathForURL(url);
    if (!device) return ioError(file::NotFound);
    DIR* dir = ::opendir(device->c_str());
    // opendir also fails on a plain file, so listing something that is not a folder gives NotFound
    // too.
    if (!dir) return ioError(file::NotFound);
    const std::optional<std::string> base = clampedPath(withoutQuery(url.fullPath()));
    // Ends in exactly one slash: "/docs" gives "/docs/", and the root stays "/" so that its
    // children do not begin with "//".
    const std::string prefix = base && *base != "/" ? *base + "/" : "/";
    Value entries = Value::array();
    while (dirent* item = ::readdir(dir)) {
        const std::string_view name = item->d_name;
        if (name == "." || name == "..") continue;
        const fs::path child = *device / item->d_name;
        bool isDirectory = item->d_type == DT_DIR;
        // Some file systems do not fill in d_type, and for a link it does not tell what the target
        // is. Only these two cases cost an extra stat.
        if (item->d_type == DT_UNKNOWN || item->d_type == DT_LNK) isDirectory = kindAt(child).directory;
        // The folder is confined, so its children need no second check: a
        // link among them is refused when it is used, not when it is listed.
        entries.push_back(makeEntry(prefix + std::string(name), isDirectory, child, isDirectory));
    }
    ::closedir(dir);
    return LTNPluginResult::messageAsArray(LTNCommandStatus::Ok, std::move(entries));
}

// Without O_CREAT a missing file is not made. Apart from the read-only case, a failure is answered
// with Ok and length 0 instead of an error number. A length past the end extends the file with
// zero bytes.
LTNPluginResult LTNLocalFilesystem::truncate(const LTNFilesystemURL& url, std::uint64_t length) const {
    if (readOnly_) return ioError(file::NoModificationAllowed);
    const auto device = devicePathForURL(url);
    if (!device) return LTNPluginResult::messageAsNSUInteger(LTNCommandStatus::Ok, 0);
    FileDescriptor fd(::open(device->c_str(), O_WRONLY | O_CLOEXEC));
    if (!fd || ::ftruncate(fd.get(), static_cast<off_t>(length)) != 0)
        return LTNPluginResult::messageAsNSUInteger(LTNCommandStatus::Ok, 0);
    return LTNPluginResult::messageAsNSUInteger(LTNCommandStatus::Ok, length);
}

LTNPluginResult LTNLocalFilesystem::write(const LTNFilesystemURL& url, const Bytes& data, std::uint64_t position) const {
    if (readOnly_) return ioError(file::NoModificationAllowed);
    const auto device = devicePathForURL(url);
    if (!device) return plainError(file::NotFound);
    // Has to be read before the open below, because O_CREAT would make every file look as if it
    // had existed.
    const Kind kind = kindAt(*device);
    if (kind.directory) return plainError(file::InvalidModification);
    FileDescriptor fd(::open(device->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    if (!fd) return plainError(file::InvalidModification);
    // A file this write makes starts at 0, whatever the position.
    const off_t cut = kind.exists ? static_cast<off_t>(position) : 0;
    // The file is cut at the position and the data goes at the new end, so nothing after the
    // position survives. Writing 3 bytes at 4 into a 10-byte file leaves 7 bytes; at 12 it is
    // first extended with two zero bytes and ends at 15.
    if (::ftruncate(fd.get(), cut) != 0 || ::lseek(fd.get(), 0, SEEK_END) < 0) return plainError(file::InvalidModification);
    // Reached after the cut, so an empty write still creates or shortens the file. The answer
    // counts bytes written, not the file's size.
    if (data.empty()) return LTNPluginResult::messageAsNSUInteger(LTNCommandStatus::Ok, 0);
    if (!writeAll(fd.get(), data.data(), data.size()))
        return plainError(errno == ENOSPC || errno == EDQUOT ? file::QuotaExceeded : file::InvalidModification);
    return LTNPluginResult::messageAsNSUInteger(LTNCommandStatus::Ok, data.size());
}

// Reads the bytes from start up to, but not including, end; a negative end means the end of the
// file. Failures carry an error number and no bytes.
FileRead LTNLocalFilesystem::read(const LTNFilesystemURL& url, std::int64_t start, std::int64_t end) const {
    FileRead result;
    const auto device = devicePathForURL(url);
    if (!device) return {{}, "*/*", file::NotFound};
    result.mimeType = mimeTypeForPath(*device).value_or("*/*");
    FileDescriptor fd(::open(device->c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) return {{}, result.mimeType, file::NotFound};
    const std::int64_t size = st.st_size;
    // Limits are pulled into the file instead of being refused. For 10 bytes, 4 to 20 reads 4 to
    // 10, and a start of 12 gives an empty result. Using from as the lower bound for to keeps the
    // length from going negative when end lies before start.
    const std::int64_t from = std::clamp<std::int64_t>(start, 0, size);
    const std::int64_t to = end < 0 ? size : std::clamp<std::int64_t>(end, from, size);
    result.bytes.resize(static_cast<std::size_t>(to - from));
    std::size_t done = 0;
    while (done < result.bytes.size()) {
        const std::optional<std::size_t> n = readAt(fd.get(), static_cast<std::uint64_t>(from) + done,
                                                    result.bytes.data() + done, result.bytes.size() - done);
        if (!n) return {{}, result.mimeType, file::NotReadable};
        if (*n == 0) break;  // the file shrank meanwhile
        done += *n;
    }
    // Drops the unread tail, so the result holds only bytes that came from the file.
    result.bytes.resize(done);
    return result;
}

// Called on the destination's file system; the source may belong to another one. A source that is
// not local can only be read as bytes, while a local one is copied or renamed on disk.
LTNPluginResult LTNLocalFilesystem::copyInto(const LTNFilesystemURL& directory, const std::string& newName,
                                             const LTNFileSystem& source, const LTNFilesystemURL& sourceURL,
                                             bool copy) const {
    if (readOnly_) return ioError(file::NoModificationAllowed);
    const auto destinationDir = devicePathForURL(directory);
    if (!destinationDir || !kindAt(*destinationDir).exists) return ioError(file::NotFound);
    const std::optional<std::string> dirFull = clampedPath(withoutQuery(directory.fullPath()));
    // The root contributes no text here, so the entry becomes "/name" and not "//name".
    const std::string fullPath = (dirFull && *dirFull != "/" ? *dirFull : std::string()) + "/" + newName;
    const fs::path target = *destinationDir / newName;

    if (!source.isLocal()) {
        FileRead read = source.read(sourceURL, 0, -1);
        if (read.error) return ioError(read.error);
        // The bytes go to a file beside the target and are renamed into place once complete, so a
        // failed write leaves an existing target as it was.
        const fs::path temporary = target.string() + ".partial";
        FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        const bool written = fd && writeAll(fd.get(), read.bytes.data(), read.bytes.size());
        if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
            ::unlink(temporary.c_str());
            return ioError(file::Abort);
        }
        return ok(makeEntryForPath(fullPath, false));
    }

    const auto sourcePath = source.devicePathForURL(sourceURL);
    if (!sourcePath) return ioError(file::NotFound);
    const Kind from = kindAt(*sourcePath), to = kindAt(target);
    if (!from.exists) return ioError(file::NotFound);
    // Refuses an entry onto itself and a folder onto an existing file. These tests come before
    // anything is changed.
    if (target == *sourcePath || (from.directory && to.exists && !to.directory)) return ioError(file::InvalidModification);
    // The cast relies on isLocal() having been true above. A read-only source may be copied from
    // but not moved, since a move takes the entry away.
    if (!copy && static_cast<const LTNLocalFilesystem&>(source).readOnly())
        return ioError(file::NoModificationAllowed);
    // Only a folder can contain its own target; without this test a recursive copy could descend
    // into what it is creating.
    if (from.directory && !canCopyOrMove(sourcePath->string(), target.string())) return ioError(file::InvalidModification);

    std::error_code ec;
    if (copy) {
        // A copy does not replace anything. This also makes the cleanup below right: whatever is
        // at the target after a failure was put there by this copy.
        if (to.exists) return ioError(file::PathExists);
        // Links are copied as links, so the contents they point to are not pulled into the copy.
        fs::copy(*sourcePath, target, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
        if (ec) {
            fs::remove_all(target);
            return ioError(transferError(ec.value()));
        }
    } else if (::rename(sourcePath->c_str(), target.c_str()) != 0) {
        // rename(2) replaces a file or an empty folder in one step; nothing is
        // removed before it. Across file systems: copy beside, then swap in.
        if (errno != EXDEV) return ioError(transferError(errno));
        // Reached only for EXDEV, as rename cannot cross mounted file systems. The source is
        // removed last, after the finished copy has been swapped in, so a failure before that
        // leaves it whole.
        const fs::path temporary = target.string() + ".moving";
        fs::copy(*sourcePath, temporary, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
        // Stores a failed rename in ec, so that it shares the cleanup and error answer of a failed
        // copy.
        if (!ec && ::rename(temporary.c_str(), target.c_str()) != 0) ec.assign(errno, std::generic_category());
        if (ec) {
            fs::remove_all(temporary);
            return ioError(transferError(ec.value()));
        }
        fs::remove_all(*sourcePath, ec);
    }
    return ok(makeEntryForPath(fullPath, from.directory));
}

}  // namespace ltn
