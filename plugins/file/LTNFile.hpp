#pragma once
// The "File" service: the application's folders as named file systems
// ("temporary", "persistent", "assets-library", then the extras in the
// order config.xml lists them; the position is the page's type number), the
// "ltnfile:" addresses of their entries, and every entry operation. Every
// path a page gives is confined to its file system's root. Other plugins
// (downloads, transfers) find entries and device paths through it.
#include <memory>
#include <mutex>
#include <vector>

#include "FileSystem.hpp"
#include "bridge/LTNLocalFiles.hpp"
#include "bridge/LTNPlugin.hpp"
#include "platform/WorkerPool.hpp"

namespace ltn {

class LTNFile : public LTNPlugin, public LTNLocalFiles {
    LTN_PLUGIN_CLASS(LTNFile)

public:
    using FileSystems = std::vector<std::shared_ptr<LTNFileSystem>>;

    static constexpr const char* kDefaultExtraFileSystems = "library,library-nosync,documents,documents-nosync,cache,bundle";

    explicit LTNFile(LTNWebViewEngineProtocol* engine);
    ~LTNFile() override;
    void pluginInitialize() override;

    // For other plugins; none of these fail, they answer nothing instead.
    void registerFilesystem(std::shared_ptr<LTNFileSystem> fileSystem);
    std::shared_ptr<LTNFileSystem> fileSystemByName(std::string_view name) const;
    std::shared_ptr<const FileSystems> fileSystems() const;
    // "file://" text (links resolved) or an "ltnfile:" URL.
    std::optional<LTNFilesystemURL> fileSystemURLforArg(std::string_view text) const;
    // The URL in the file system whose root holds the path most closely.
    std::optional<LTNFilesystemURL> fileSystemURLforLocalPath(const std::filesystem::path& path) const;
    std::optional<std::filesystem::path> filesystemPathForURL(const LTNFilesystemURL& url) const;
    std::optional<Value> makeEntryForURL(std::string_view url) const;
    std::optional<Value> getDirectoryEntry(const std::filesystem::path& path, bool isDirectory) const;
    // An "ltnfile:" address loaded as a document: 200 with the bytes and their
    // type, or 404. Served by this plugin only; the web view never sees it.
    struct Loaded {
        int status = 404;
        std::vector<std::pair<std::string, std::string>> headers;
        Bytes body;
    };
    Loaded loadURL(std::string_view url) const;

    // LTNLocalFiles
    std::optional<std::filesystem::path> localPathForPageArgument(std::string_view text, bool forWriting) const override;
    std::optional<Value> entryForLocalPath(const std::filesystem::path& path, bool isDirectory) const override {
        return getDirectoryEntry(path, isDirectory);
    }

    // Actions.
    void requestFileSystem(const CommandPtr& command);
    void requestAllFileSystems(const CommandPtr& command);
    void requestAllPaths(const CommandPtr& command);
    void resolveLocalFileSystemURI(const CommandPtr& command);
    void getLocalFilesystemPath(const CommandPtr& command);
    void testFileExists(const CommandPtr& command);
    void testDirectoryExists(const CommandPtr& command);
    void getFreeDiskSpace(const CommandPtr& command);
    void getFile(const CommandPtr& command);
    void getDirectory(const CommandPtr& command);
    void getParent(const CommandPtr& command);
    void getFileMetadata(const CommandPtr& command);
    void setMetadata(const CommandPtr& command);
    void remove(const CommandPtr& command);
    void removeRecursively(const CommandPtr& command);
    void copyTo(const CommandPtr& command);
    void moveTo(const CommandPtr& command);
    void readEntries(const CommandPtr& command);
    void readAsText(const CommandPtr& command);
    void readAsDataURL(const CommandPtr& command);
    void readAsArrayBuffer(const CommandPtr& command);
    void readAsBinaryString(const CommandPtr& command);
    void truncate(const CommandPtr& command);
    void write(const CommandPtr& command);

private:
    // Runs `work` on the file queue: in the order the page sent its commands,
    // off the main thread.
    void onFileQueue(const CommandPtr& command, std::function<LTNPluginResult()> work);
    // The URL argument and its file system, or the answer for a bad one.
    struct Target {
        std::optional<LTNFilesystemURL> url;
        std::shared_ptr<LTNFileSystem> fileSystem;
    };
    Target target(const CommandPtr& command, std::size_t index) const;
    void read(const CommandPtr& command, std::function<LTNPluginResult(FileRead&&)> answer);
    void copyOrMove(const CommandPtr& command, bool copy);
    std::optional<std::uint64_t> freeDiskSpace() const;
    // True when `bytes` more would not fit in the free space reported.
    bool exceedsFreeSpace(std::uint64_t bytes) const;
    bool withinARoot(const std::filesystem::path& path) const;

    mutable std::mutex registryMutex_;
    std::shared_ptr<const FileSystems> fileSystems_ = std::make_shared<FileSystems>();
    std::filesystem::path documents_;
    std::unique_ptr<SerialQueue> fileQueue_;
};

}  // namespace ltn
