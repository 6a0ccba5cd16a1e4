/*
 * Serves file requests by passing them to a list of named file systems. pluginInitialize fills the
 * list, and an entry action then turns its address into a URL, finds the file system by name,
 * calls the operation on a serial queue and sends the one result back. The position in the list is
 * the type number that requestFileSystem takes, so the order of registration matters. Registration
 * replaces the whole list under a mutex instead of changing it in place. Device paths go the other
 * way: they are matched against the file systems to find an address for them.
 */
#include "LTNFile.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <system_error>

#include "AssetLibraryFilesystem.hpp"
#include "FileError.hpp"
#include "LocalFilesystem.hpp"
#include "bridge/LTNPluginHost.hpp"
#include "bridge/LTNSettings.hpp"
#include "platform/AppBundle.hpp"
#include "platform/AppPaths.hpp"
#include "platform/BackupMark.hpp"
#include "platform/Base64.hpp"
#include "platform/Log.hpp"
#include "platform/PathConfinement.hpp"
#include "platform/Url.hpp"
#include "platform/Utf8.hpp"

namespace ltn {
namespace fs = std::filesystem;

namespace {

// ioError and plainError carry the same error numbers and differ in the command status alone, so
// swapping one for the other changes the kind of failure that is reported even though the number
// stays.
LTNPluginResult ioError(int code) { return LTNPluginResult::messageAsInt(LTNCommandStatus::IoError, code); }
LTNPluginResult plainError(int code) { return LTNPluginResult::messageAsInt(LTNCommandStatus::Error, code); }

// What a copy of `path` would write: a file's size (sparse or not), or the
// sizes of the files below a folder. Links are copied as links.
std::uint64_t bytesAt(const std::optional<fs::path>& path) {
    std::error_code ec;
    // A missing path and a link count as nothing. The error_code overloads are used throughout so
    // that a file vanishing during the count does not throw.
    if (!path || fs::is_symlink(*path, ec)) return 0;
    if (!fs::is_directory(*path, ec)) {
        const auto size = fs::file_size(*path, ec);
        // On failure file_size returns the largest possible value, so the error has to be tested
        // before the size is used.
        return ec ? 0 : size;
    }
    std::uint64_t total = 0;
    for (fs::recursive_directory_iterator it(*path, ec), end; !ec && it != end; it.increment(ec)) {
        // Each entry has its own error code: an unreadable file is left out of the sum and the
        // walk goes on. An error in ec, from the walk itself, ends the loop with the total so far.
        std::error_code entryError;
        if (!it->is_symlink(entryError) && it->is_regular_file(entryError)) {
            const auto size = it->file_size(entryError);
            if (!entryError) total += size;
        }
    }
    return total;
}

bool makeFolder(const fs::path& path) {
    std::error_code ec;
    // create_directories returns false for a folder that already exists, so its return value says
    // nothing about success. The error code and the is_directory test decide instead.
    fs::create_directories(path, ec);
    if (ec) return false;
    return fs::is_directory(path, ec);
}

std::vector<std::string> splitAtCommas(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The loop also runs when start equals the size, so empty parts are kept: "a,,b" gives "a", ""
    // and "b", and an empty text gives one empty part. Spaces are not trimmed, so "a, b" yields "
    // b".
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(',', start), text.size());
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// A directory URL's text ends with "/".
std::string folderURL(const fs::path& path) {
    std::string url = fileURLFromPath(path);
    if (url.back() != '/') url += '/';
    return url;
}

std::string binaryString(const Bytes& bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::uint8_t byte : bytes) {  // one character per byte, as a page's binary strings hold them
        if (byte < 0x80) {
            text.push_back(static_cast<char>(byte));
        } else {
            // Values from 0x80 up become the two-byte UTF-8 form of the character with that
            // number. For 0xE9, the shift gives 3 and so 0xC3, and the low six bits give 0xA9.
            text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return text;
}

}  // namespace

// The strings are the names a command arrives under, and they need not equal the method names, as
// "_getLocalFilesystemPath" shows. read() compares the command's name with "readAsText" to find
// its arguments, so that string has to stay the same in both places.
LTNFile::LTNFile(LTNWebViewEngineProtocol* engine) : LTNPlugin(engine), fileQueue_(std::make_unique<SerialQueue>()) {
    addAction("requestFileSystem", &LTNFile::requestFileSystem);
    addAction("requestAllFileSystems", &LTNFile::requestAllFileSystems);
    addAction("requestAllPaths", &LTNFile::requestAllPaths);
    addAction("resolveLocalFileSystemURI", &LTNFile::resolveLocalFileSystemURI);
    addAction("_getLocalFilesystemPath", &LTNFile::getLocalFilesystemPath);
    addAction("testFileExists", &LTNFile::testFileExists);
    addAction("testDirectoryExists", &LTNFile::testDirectoryExists);
    addAction("getFreeDiskSpace", &LTNFile::getFreeDiskSpace);
    addAction("getFile", &LTNFile::getFile);
    addAction("getDirectory", &LTNFile::getDirectory);
    addAction("getParent", &LTNFile::getParent);
    addAction("getFileMetadata", &LTNFile::getFileMetadata);
    addAction("setMetadata", &LTNFile::setMetadata);
    addAction("remove", &LTNFile::remove);
    addAction("removeRecursively", &LTNFile::removeRecursively);
    addAction("copyTo", &LTNFile::copyTo);
    addAction("moveTo", &LTNFile::moveTo);
    addAction("readEntries", &LTNFile::readEntries);
    addAction("readAsText", &LTNFile::readAsText);
    addAction("readAsDataURL", &LTNFile::readAsDataURL);
    addAction("readAsArrayBuffer", &LTNFile::readAsArrayBuffer);
    addAction("readAsBinaryString", &LTNFile::readAsBinaryString);
    addAction("truncate", &LTNFile::truncate);
    addAction("write", &LTNFile::write);
}

LTNFile::~LTNFile() = default;

void LTNFile::pluginInitialize() {
    LTNPluginHost* host = viewController();
    if (!host) return;
    const AppPaths& paths = host->appPaths();
    const LTNSettings& settings = host->settings();
    // Free-space checks measure the volume of this folder. Until it is set, freeDiskSpace has no
    // answer and the checks let requests through.
    documents_ = paths.documents();

    // When both folders register, temporary has type 0, persistent 1 and assets-library 2, and the
    // extras follow from 3. Moving a registration changes the numbers of those after it.
    if (makeFolder(paths.temporary())) {
        registerFilesystem(std::make_shared<LTNLocalFilesystem>("temporary", paths.temporary()));
    } else {
        logf("Unable to create temporary directory: %@", paths.temporary().string());
    }

    // Case does not matter, and a missing setting means "compatibility", which uses the documents
    // folder itself as the root. "library" uses a "files" folder below the library folder. With
    // another value no persistent file system is registered.
    const std::string location = lowercased(settings.stringSettingForKey("iospersistentfilelocation").value_or("compatibility"));
    if (location == "library") {
        const fs::path libraryFiles = paths.library() / "files";
        if (makeFolder(libraryFiles)) registerFilesystem(std::make_shared<LTNLocalFilesystem>("persistent", libraryFiles));
        else logf("Unable to create library directory: %@", libraryFiles.string());
    } else if (location == "compatibility") {
        makeFolder(paths.documents());
        registerFilesystem(std::make_shared<LTNLocalFilesystem>("persistent", paths.documents()));
    } else {
        logLine("File plugin configuration error: Please set iosPersistentFileLocation in config.xml to one of "
                "\"library\" (for new applications) or \"compatibility\" (for compatibility with previous versions)");
    }

    registerFilesystem(std::make_shared<LTNAssetLibraryFilesystem>());

    const std::vector<std::string> extras = splitAtCommas(
        lowercased(settings.stringSettingForKey("iosextrafilesystems").value_or(kDefaultExtraFileSystems)));
    auto listed = [&](std::string_view name) { return std::find(extras.begin(), extras.end(), name) != extras.end(); };
    // The two folders are made and marked before their file systems are registered, and just when
    // the setting lists them. The mark is set only on a folder that could be made.
    for (const auto& [name, folder] : {std::pair{"library-nosync", paths.library() / "NoCloud"},
                                       std::pair{"documents-nosync", paths.documents() / "NoCloud"}}) {
        if (listed(name) && makeFolder(folder)) setExcludedFromBackup(folder, true);
    }
    const std::vector<std::pair<std::string, fs::path>> available = {
        {"library", paths.library()},
        {"library-nosync", paths.library() / "NoCloud"},
        {"documents", paths.documents()},
        {"documents-nosync", paths.documents() / "NoCloud"},
        {"cache", paths.caches()},
        {"bundle", host->bundle().root()},
        {"root", "/"},
    };
    std::vector<std::string> done;
    // Extras are registered in the order of the setting, not of the table above, so that order
    // fixes their type numbers. A repeated name is taken once: "cache,documents,cache" registers
    // two file systems.
    for (const std::string& name : extras) {
        if (std::find(done.begin(), done.end(), name) != done.end()) continue;
        done.push_back(name);
        const auto found = std::find_if(available.begin(), available.end(), [&](const auto& a) { return a.first == name; });
        if (found == available.end()) {
            logf("Unrecognized extra filesystem identifier: %@", name);
            continue;
        }
        // The application's own files (its code and access rules) and the
        // whole disk are never writable from a page.
        const bool readOnly = name == "bundle" || name == "root";
        if (name == "root") logLine("The \"root\" file system is read-only.");
        // The bundle and the disk root are used as they are. The other folders are created if
        // missing, but a failure here does not stop the registration.
        if (name != "bundle" && name != "root") makeFolder(found->second);
        registerFilesystem(std::make_shared<LTNLocalFilesystem>(name, found->second, readOnly));
    }
}

void LTNFile::registerFilesystem(std::shared_ptr<LTNFileSystem> fileSystem) {
    if (!fileSystem) return;
    // A shared pointer in the transformer would form a cycle, since the plugin owns the file
    // systems that hold it. The weak pointer is filled only once a shared_ptr owns the plugin, so
    // this must not be called from the constructor: URLs would then pass through unchanged.
    std::weak_ptr<LTNPlugin> weak = weak_from_this();
    fileSystem->setUrlTransformer([weak](const std::string& url) {
        auto self = weak.lock();
        // The delegate's transformer is looked up on each call, so one that is set after
        // registration still takes effect. Without a plugin, delegate or transformer the URL stays
        // as it was.
        LTNCommandDelegate* delegate = self ? self->commandDelegate() : nullptr;
        UrlTransformer transformer = delegate ? delegate->urlTransformer() : UrlTransformer{};
        return transformer ? transformer(url) : url;
    });
    // The transformer is installed before the file system enters the list, so no reader can meet
    // it half set up. The lock covers both the copy and the swap; otherwise two registrations at
    // once could lose one.
    std::lock_guard lock(registryMutex_);
    auto next = std::make_shared<FileSystems>(*fileSystems_);  // readers keep the list they took
    next->push_back(std::move(fileSystem));
    fileSystems_ = std::move(next);
}

std::shared_ptr<const LTNFile::FileSystems> LTNFile::fileSystems() const {
    // The lock is held just while the pointer is copied. A caller that stores the returned pointer
    // keeps an unchanging list, even if a registration swaps in a new one meanwhile.
    std::lock_guard lock(registryMutex_);
    return fileSystems_;
}

// Returns the first file system with exactly this name, or null when none has it.
std::shared_ptr<LTNFileSystem> LTNFile::fileSystemByName(std::string_view name) const {
    for (const auto& fileSystem : *fileSystems())
        if (fileSystem->name() == name) return fileSystem;
    return nullptr;
}

std::optional<LTNFilesystemURL> LTNFile::fileSystemURLforLocalPath(const fs::path& path) const {
    std::optional<LTNFilesystemURL> best;
    for (const auto& fileSystem : *fileSystems()) {
        const std::optional<std::string> full = fileSystem->fullPathForDevicePath(path);
        if (!full) continue;
        // Roots can lie inside one another, and the shortest remaining path belongs to the deepest
        // root. A file "a.txt" in the NoCloud folder of the documents is "/NoCloud/a.txt" for
        // "documents" but "/a.txt" for "documents-nosync", so the latter wins. On equal lengths
        // the one registered first is kept, as with "persistent" and "documents" when both use the
        // documents folder.
        if (!best || full->size() < best->fullPath().size())
            best = LTNFilesystemURL::forFullPath(fileSystem->name(), *full);
    }
    return best;
}

std::optional<LTNFilesystemURL> LTNFile::fileSystemURLforArg(std::string_view text) const {
    if (text.substr(0, 7) == "file://") {
        const std::optional<fs::path> path = pathFromFileURL(text);
        if (!path || path->string().find('\0') != std::string::npos) return std::nullopt;
        std::error_code ec;
        // weakly_canonical resolves links and ".." in the part that exists and accepts a tail that
        // does not, so the address of a file yet to be created still finds its file system. If it
        // fails, ".." is removed from the text alone.
        fs::path resolved = fs::weakly_canonical(*path, ec);
        return fileSystemURLforLocalPath(ec ? path->lexically_normal() : resolved);
    }
    return LTNFilesystemURL::parse(text);
}

// Empty when the URL names no file system, when the name is not registered, or when the file
// system has no device path for it, as with assets-library.
std::optional<fs::path> LTNFile::filesystemPathForURL(const LTNFilesystemURL& url) const {
    if (!url.fileSystemName()) return std::nullopt;
    auto fileSystem = fileSystemByName(*url.fileSystemName());
    return fileSystem ? fileSystem->devicePathForURL(url) : std::nullopt;
}

std::optional<Value> LTNFile::makeEntryForURL(std::string_view text) const {
    const auto url = fileSystemURLforArg(text);
    if (!url || !url->fileSystemName()) return std::nullopt;
    auto fileSystem = fileSystemByName(*url->fileSystemName());
    return fileSystem ? fileSystem->makeEntryForLocalURL(*url) : std::nullopt;
}

// Builds the record from the path and the caller's isDirectory, whereas makeEntryForURL asks the
// file system through makeEntryForLocalURL and takes no kind from the caller.
std::optional<Value> LTNFile::getDirectoryEntry(const fs::path& path, bool isDirectory) const {
    const auto url = fileSystemURLforLocalPath(path);
    if (!url) return std::nullopt;
    auto fileSystem = fileSystemByName(*url->fileSystemName());
    return fileSystem ? std::optional<Value>(fileSystem->makeEntryForPath(url->fullPath(), isDirectory)) : std::nullopt;
}

LTNFile::Loaded LTNFile::loadURL(std::string_view text) const {
    Loaded loaded;
    loaded.headers = {{"Cache-Control", "no-cache"}};
    const auto url = LTNFilesystemURL::parse(text);
    auto fileSystem = url && url->fileSystemName() ? fileSystemByName(*url->fileSystemName()) : nullptr;
    if (!fileSystem) return loaded;
    // The range 0 to -1 asks for the whole file. The status becomes 200 only after the read
    // succeeds; on the earlier returns it keeps its initial value, with just the cache header set.
    FileRead read = fileSystem->read(*url, 0, -1);
    if (read.error) return loaded;
    loaded.status = 200;
    loaded.headers.emplace_back("Content-Type", read.mimeType);
    loaded.body = std::move(read.bytes);
    return loaded;
}

std::optional<fs::path> LTNFile::localPathForPageArgument(std::string_view text, bool forWriting) const {
    std::optional<LTNFilesystemURL> url;
    if (!text.empty() && text.front() == '/') {
        if (text.find('\0') != std::string_view::npos) return std::nullopt;
        url = fileSystemURLforLocalPath(fs::path(std::string(text)));
    } else if (text.substr(0, 7) == "file://" || text.substr(0, LTNFilesystemURL::kScheme.size() + 1) == "ltnfile:") {
        url = fileSystemURLforArg(text);
    }
    if (!url || !url->fileSystemName()) return std::nullopt;
    auto fileSystem = fileSystemByName(*url->fileSystemName());
    if (!fileSystem || !fileSystem->isLocal()) return std::nullopt;
    // The cast has no check at run time: it relies on isLocal() being true for LTNLocalFilesystem
    // and classes derived from it alone. A new file system that returns true without deriving from
    // it would break this line.
    if (forWriting && static_cast<const LTNLocalFilesystem&>(*fileSystem).readOnly()) return std::nullopt;
    return fileSystem->devicePathForURL(*url);
}

std::optional<std::uint64_t> LTNFile::freeDiskSpace() const {
    struct statvfs st {};
    if (documents_.empty() || ::statvfs(documents_.c_str(), &st) != 0) return std::nullopt;
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
    // bytes are 4,096,000 bytes. The cast comes first so that the product is computed in 64 bits.
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

bool LTNFile::exceedsFreeSpace(std::uint64_t bytes) const {
    const auto free = freeDiskSpace();
    // When the free space is unknown the answer is false, so a failed query does not block the
    // request. An amount exactly equal to the free space still fits.
    return free && bytes > *free;
}

bool LTNFile::withinARoot(const fs::path& path) const {
    const auto url = fileSystemURLforLocalPath(path);
    // The path must lead to an address and that address back to a device path. The second step
    // matters because devicePathForURL applies the file system's own confinement to its root.
    return url && filesystemPathForURL(*url).has_value();
}

void LTNFile::onFileQueue(const CommandPtr& command, std::function<LTNPluginResult()> work) {
    // Work passed here runs one piece after another on the single queue, so file operations do not
    // overlap. It returns its result instead of sending it, which gives one answer per command.
    runInBackground(command, [this, command, work = std::move(work)] { sendResult(work(), command); }, *fileQueue_);
}

// The two fields tell failures apart. No url means the argument was no string or could not be
// turned into an address; a url without a fileSystem means that the name is missing or not
// registered. Many actions report the first as Encoding and the second as NotFound.
LTNFile::Target LTNFile::target(const CommandPtr& command, std::size_t index) const {
    Target t;
    if (const std::string* text = command->stringArgumentPtr(index)) t.url = fileSystemURLforArg(*text);
    if (t.url && t.url->fileSystemName()) t.fileSystem = fileSystemByName(*t.url->fileSystemName());
    return t;
}

// ---- registry actions

void LTNFile::requestFileSystem(const CommandPtr& command) {
    // A missing type becomes -1 and fails the range test below, so it is answered with NotFound.
    const std::int64_t type = command->int64Argument(0, -1);
    const std::int64_t size = command->int64Argument(1, 0);
    onFileQueue(command, [this, type, size]() -> LTNPluginResult {
        auto all = fileSystems();
        if (type < 0 || static_cast<std::size_t>(type) >= all->size()) {
            logLine("No filesystem of type requested");
            return plainError(file::NotFound);
        }
        const auto free = freeDiskSpace();
        // The requested size is just compared with the free space; nothing is reserved. A size of
        // 0 or less, or an unknown free space, skips the test.
        if (free && size > 0 && static_cast<std::uint64_t>(size) > *free) return ioError(file::QuotaExceeded);
        const auto& fileSystem = (*all)[static_cast<std::size_t>(type)];
        return LTNPluginResult::messageAsDictionary(
            LTNCommandStatus::Ok, Value{{"name", fileSystem->name()}, {"root", fileSystem->makeEntryForPath("/", true)}});
    });
}

void LTNFile::requestAllFileSystems(const CommandPtr& command) {
    onFileQueue(command, [this] {
        Value roots = Value::array();
        for (const auto& fileSystem : *fileSystems()) roots.push_back(fileSystem->makeEntryForPath("/", true));
        return LTNPluginResult::messageAsArray(LTNCommandStatus::Ok, std::move(roots));
    });
}

void LTNFile::requestAllPaths(const CommandPtr& command) {
    LTNPluginHost* host = viewController();
    if (!host) return sendError(command, "No application");
    // The paths are copied before the work is queued, so the lambda needs neither the host nor the
    // plugin.
    const AppPaths paths = host->appPaths();
    const fs::path bundle = host->bundle().root();
    onFileQueue(command, [paths, bundle] {
        const fs::path noCloud = paths.library() / "NoCloud", cloud = paths.library() / "Cloud";
        // The backup mark is set here even if the "library-nosync" file system is not configured,
        // because this folder is handed out as the data directory. The Cloud folder gets no mark.
        if (makeFolder(noCloud)) setExcludedFromBackup(noCloud, true);
        makeFolder(cloud);
        return LTNPluginResult::messageAsDictionary(LTNCommandStatus::Ok,
                                                    Value{
                                                        {"applicationDirectory", folderURL(bundle)},
                                                        {"applicationStorageDirectory", folderURL(paths.dataRoot())},
                                                        {"dataDirectory", folderURL(noCloud)},
                                                        {"syncedDataDirectory", folderURL(cloud)},
                                                        {"documentsDirectory", folderURL(paths.documents())},
                                                        {"cacheDirectory", folderURL(paths.caches())},
                                                        {"tempDirectory", folderURL(paths.temporary())},
                                                    });
    });
}

void LTNFile::resolveLocalFileSystemURI(const CommandPtr& command) {
    onFileQueue(command, [this, command]() -> LTNPluginResult {
        // Escaped and plain spellings of one address resolve alike.
        const std::string text = command->stringArgument(0);
        const std::optional<std::string> decoded = percentDecode(text);
        std::optional<LTNFilesystemURL> url;
        if (decoded && decoded->find('\0') == std::string::npos) {
            const bool isFile = decoded->rfind("file://", 0) == 0;
            url = fileSystemURLforArg(isFile ? "file://" + percentEncodePath(decoded->substr(7)) : text);
        }
        auto fileSystem = url && url->fileSystemName() ? fileSystemByName(*url->fileSystemName()) : nullptr;
        if (!fileSystem) return plainError(file::Encoding);
        return fileSystem->entryForLocalURI(*url);
    });
}

void LTNFile::getLocalFilesystemPath(const CommandPtr& command) {
    onFileQueue(command, [this, command] {
        const auto url = fileSystemURLforArg(command->stringArgument(0));
        const auto path = url ? filesystemPathForURL(*url) : std::nullopt;
        if (!path) return LTNPluginResult::messageAsString(LTNCommandStatus::Error, "Cannot resolve URL to a file");
        return LTNPluginResult::messageAsString(LTNCommandStatus::Ok, path->string());
    });
}

void LTNFile::testFileExists(const CommandPtr& command) {
    onFileQueue(command, [this, command] {
        // Only paths inside the file systems are looked at: the answer must
        // not tell a page what else is on the disk.
        const fs::path path = command->stringArgument(0);
        std::error_code ec;
        // The order of the tests matters: exists is reached only for an absolute path inside a
        // root. An error while looking counts as 0, so a page cannot tell it from a missing file.
        const bool exists = path.is_absolute() && withinARoot(path) && fs::exists(path, ec);
        return LTNPluginResult::messageAsInt(LTNCommandStatus::Ok, exists ? 1 : 0);
    });
}

void LTNFile::testDirectoryExists(const CommandPtr& command) {
    onFileQueue(command, [this, command] {
        const fs::path path = command->stringArgument(0);
        std::error_code ec;
        // Uses the same order of tests as testFileExists. An existing file that is no directory
        // answers 0.
        const bool exists = path.is_absolute() && withinARoot(path) && fs::is_directory(path, ec);
        return LTNPluginResult::messageAsInt(LTNCommandStatus::Ok, exists ? 1 : 0);
    });
}

void LTNFile::getFreeDiskSpace(const CommandPtr& command) {
    onFileQueue(command, [this] {
        // The number travels as text, and an unknown amount is reported as "0".
        return LTNPluginResult::messageAsString(LTNCommandStatus::Ok, std::to_string(freeDiskSpace().value_or(0)));
    });
}

// ---- entry actions

void LTNFile::getFile(const CommandPtr& command) {
    onFileQueue(command, [this, command]() -> LTNPluginResult {
        Target t = target(command, 0);
        if (!t.fileSystem) return ioError(t.url ? file::NotFound : file::Encoding);
        return t.fileSystem->getFile(*t.url, command->stringArgument(1), command->dictionaryArgument(2));
    });
}

void LTNFile::getDirectory(const CommandPtr& command) {
    onFileQueue(command, [this, command]() -> LTNPluginResult {
        Target t = target(command, 0);
        if (!t.fileSystem) return ioError(t.url ? file::NotFound : file::Encoding);
        Value options = command->dictionaryArgument(2);
        // Directories share the getFile operation, and this option tells it which kind is wanted.
        // It is set after the page's options are read, so it overrides a getDir value sent by the
        // page.
        options["getDir"] = 1;
        return t.fileSystem->getFile(*t.url, command->stringArgument(1), options);
    });
}

// Generates actions that need just a target and one call. The second argument is pasted into the
// lambda as text, so it can use t and command, and it is evaluated only after the file system is
// known to exist.
#define LTN_FILE_SIMPLE_ACTION(action, call)                                     \
    void LTNFile::action(const CommandPtr& command) {                            \
        onFileQueue(command, [this, command]() -> LTNPluginResult {              \
            Target t = target(command, 0);                                       \
            if (!t.fileSystem) return ioError(t.url ? file::NotFound : file::Encoding); \
            return t.fileSystem->call;                                           \
        });                                                                      \
    }

LTN_FILE_SIMPLE_ACTION(getParent, getParent(*t.url))
LTN_FILE_SIMPLE_ACTION(getFileMetadata, getMetadata(*t.url))
LTN_FILE_SIMPLE_ACTION(setMetadata, setMetadata(*t.url, command->dictionaryArgument(1)))
LTN_FILE_SIMPLE_ACTION(remove, remove(*t.url))
LTN_FILE_SIMPLE_ACTION(removeRecursively, removeRecursively(*t.url))
LTN_FILE_SIMPLE_ACTION(readEntries, readEntries(*t.url))

#undef LTN_FILE_SIMPLE_ACTION

void LTNFile::truncate(const CommandPtr& command) {
    onFileQueue(command, [this, command]() -> LTNPluginResult {
        Target t = target(command, 0);
        if (!t.fileSystem) return ioError(t.url ? file::NotFound : file::Encoding);
        const std::int64_t length = command->int64Argument(1);
        // Negative lengths are refused before the cast, which would turn -1 into the largest
        // unsigned value.
        if (length < 0) return plainError(file::InvalidModification);
        // Growing a file past the free space would fill the disk once written.
        const std::uint64_t present = t.fileSystem->isLocal() ? bytesAt(t.fileSystem->devicePathForURL(*t.url)) : 0;
        // Only the growth has to fit: taking a file from 1000 to 5000 bytes needs 4000. The
        // comparison on the left also keeps the subtraction from wrapping below zero when the file
        // shrinks. For a file system that is not local, present is 0 and the whole length is
        // counted.
        if (static_cast<std::uint64_t>(length) > present && exceedsFreeSpace(static_cast<std::uint64_t>(length) - present))
            return plainError(file::QuotaExceeded);
        return t.fileSystem->truncate(*t.url, static_cast<std::uint64_t>(length));
    });
}

void LTNFile::copyOrMove(const CommandPtr& command, bool copy) {
    onFileQueue(command, [this, command, copy]() -> LTNPluginResult {
        if (!command->argumentPtr(0) || !command->argumentPtr(1)) return ioError(file::NotFound);
        Target source = target(command, 0), destination = target(command, 1);
        std::string newName;
        // With fewer than three arguments the entry keeps its own name, so a source of "/a/b/" is
        // named "b". A third argument that is present but no string is an error and does not fall
        // back to that name.
        if (command->argumentCount() < 3) {
            newName = source.url ? lastPathComponent(source.url->fullPath()) : std::string();
        } else {
            const std::string* given = command->stringArgumentPtr(2);
            if (!given) return ioError(file::Encoding);
            newName = *given;
        }
        // A new name is one name inside the destination folder.
        if (newName.find(':') != std::string::npos || !isPlainFileName(newName)) return ioError(file::Encoding);
        // This test follows the name check, so a bad name is reported as Encoding even when the
        // source or destination is unknown as well.
        if (!source.fileSystem || !destination.fileSystem) return ioError(file::NotFound);
        // The space test applies to copies of local entries, with a folder counted by the files
        // below it. Moves skip it.
        if (copy && source.fileSystem->isLocal() && exceedsFreeSpace(bytesAt(source.fileSystem->devicePathForURL(*source.url))))
            return ioError(file::QuotaExceeded);
        // The destination does the work and receives the source file system with its URL, so it
        // can ask that one for the entry's path or bytes.
        return destination.fileSystem->copyInto(*destination.url, newName, *source.fileSystem, *source.url, copy);
    });
}

void LTNFile::copyTo(const CommandPtr& command) { copyOrMove(command, true); }
void LTNFile::moveTo(const CommandPtr& command) { copyOrMove(command, false); }

void LTNFile::read(const CommandPtr& command, std::function<LTNPluginResult(FileRead&&)> answer) {
    onFileQueue(command, [this, command, answer = std::move(answer)]() -> LTNPluginResult {
        Target t = target(command, 0);
        if (!t.fileSystem) return ioError(file::NotFound);
        // The text action has the encoding as its second argument, which shifts the range by one:
        // start and end are arguments 2 and 3 there, and 1 and 2 for the other read actions.
        const bool text = command->methodName() == "readAsText";
        const std::int64_t start = command->int64Argument(text ? 2 : 1, 0);
        const std::int64_t end = command->int64Argument(text ? 3 : 2, 0);
        FileRead read = t.fileSystem->read(*t.url, start, end);
        // A failed read is answered here, so the answer callbacks run only with bytes that were
        // read successfully.
        if (read.error) return ioError(read.error);
        return answer(std::move(read));
    });
}

void LTNFile::readAsText(const CommandPtr& command) {
    // The target is looked up first so that an unknown file system is reported as NotFound even
    // when the encoding is unsupported too. read() looks it up again on the queue.
    Target t = target(command, 0);
    if (!t.fileSystem) return sendResult(ioError(file::NotFound), command);
    if (lowercased(command->stringArgument(1)) != "utf-8") {
        logLine("Only UTF-8 encodings are currently supported by readAsText");
        return sendResult(ioError(file::Encoding), command);
    }
    read(command, [](FileRead&& read) {
        // The bytes are about to be sent as text, so they must be valid UTF-8. A range that cuts a
        // character in half fails as well: "é" is two bytes, and reading just the first gives
        // Encoding.
        if (!isValidUtf8(read.bytes.data(), read.bytes.size())) return ioError(file::Encoding);
        return LTNPluginResult::messageAsString(LTNCommandStatus::Ok,
                                                std::string(read.bytes.begin(), read.bytes.end()));
    });
}

void LTNFile::readAsDataURL(const CommandPtr& command) {
    // The bytes "Hi" with the type "text/plain" become "data:text/plain;base64,SGk=".
    read(command, [](FileRead&& read) {
        return LTNPluginResult::messageAsString(LTNCommandStatus::Ok,
                                                "data:" + read.mimeType + ";base64," + base64Encode(read.bytes));
    });
}

void LTNFile::readAsArrayBuffer(const CommandPtr& command) {
    read(command, [](FileRead&& read) {
        return LTNPluginResult::messageAsArrayBuffer(LTNCommandStatus::Ok, std::move(read.bytes));
    });
}

void LTNFile::readAsBinaryString(const CommandPtr& command) {
    read(command, [](FileRead&& read) {
        return LTNPluginResult::messageAsString(LTNCommandStatus::Ok, binaryString(read.bytes));
    });
}

void LTNFile::write(const CommandPtr& command) {
    const Value* data = command->argumentPtr(1);
    // The data is checked before anything on disk changes.
    if (!data || !(data->is_string() || data->is_binary()))
        return sendResult(LTNPluginResult::messageAsString(LTNCommandStatus::Error, "Invalid parameter type"), command);
    // data points into the command's arguments, so the lambda has to hold the command next to it
    // for the pointer to stay valid until the work runs.
    onFileQueue(command, [this, command, data]() -> LTNPluginResult {
        Target t = target(command, 0);
        if (!t.fileSystem) return plainError(file::NotFound);
        const std::int64_t given = command->int64Argument(2);
        // The position is a byte offset, and it is checked while still signed because the cast
        // would turn a negative value into a huge one.
        if (given < 0) return plainError(file::InvalidModification);
        const auto position = static_cast<std::uint64_t>(given);
        if (data->is_binary()) return t.fileSystem->write(*t.url, data->get_binary(), position);
        // Binary data is written unchanged, but text first has its invalid sequences replaced. Its
        // length on disk is counted in UTF-8 bytes, so "é" takes two, which matters to a page that
        // works out the next position.
        const std::string text = replacingInvalidUtf8(data->get_ref<const std::string&>());
        return t.fileSystem->write(*t.url, Bytes(text.begin(), text.end()), position);
    });
}

}  // namespace ltn
