/*
 * Turns a page's path text into a device path inside the application's folders. The host's "File"
 * plugin does it when it offers this interface; otherwise a small fallback tries the data folders
 * in order and then, for reading, the bundle folder. The fallback holds its own copies of the
 * folder paths and does not change after construction, so it needs nothing from the host later.
 */
#include "LTNLocalFiles.hpp"

#include "LTNPlugin.hpp"
#include "LTNPluginHost.hpp"
#include "platform/AppBundle.hpp"
#include "platform/PathConfinement.hpp"
#include "platform/Url.hpp"

namespace ltn {

namespace {

// Without a "File" service: the data folders the app scheme may serve, and
// the application's own folder to read (the app scheme serves it anyway).
class DataFolderFiles : public LTNLocalFiles {
public:
    DataFolderFiles(std::vector<std::filesystem::path> roots, std::filesystem::path readOnlyRoot)
        : roots_(std::move(roots)), readOnlyRoot_(std::move(readOnlyRoot)) {}

    std::optional<std::filesystem::path> localPathForPageArgument(std::string_view text, bool forWriting) const override {
        std::optional<std::filesystem::path> path;
        if (isFileURL(text)) path = pathFromFileURL(text);
        else if (!text.empty() && text.front() == '/') path = std::filesystem::path(std::string(text));
        // Relative paths and other texts end here; nothing is resolved against a current folder.
        if (!path) return std::nullopt;
        // The first data folder that accepts the path wins, so the order of the roots matters if
        // they overlap.
        for (const auto& root : roots_)
            if (auto confined = within(root, *path)) return confined;
        // The application's own folder comes last and is left out for writing, so a write there
        // gets no path.
        if (!forWriting) return within(readOnlyRoot_, *path);
        return std::nullopt;
    }
    // There is no file system behind this fallback, so it has no entry records to give.
    std::optional<Value> entryForLocalPath(const std::filesystem::path&, bool) const override { return std::nullopt; }

private:
    static std::optional<std::filesystem::path> within(const std::filesystem::path& root,
                                                       const std::filesystem::path& path) {
        const std::string rootText = root.string();
        const std::string pathText = path.string();
        // The slash is part of the comparison: root "/data/app" accepts "/data/app/x.txt" but not
        // "/data/app2/x.txt", nor the root itself.
        if (rootText.empty() || pathText.compare(0, rootText.size() + 1, rootText + "/") != 0) return std::nullopt;
        // Passes on the part after the root with its leading slash, "/x.txt" in that example.
        return confinedClampedPath(root, std::string_view(pathText).substr(rootText.size()));
    }

    std::vector<std::filesystem::path> roots_;
    std::filesystem::path readOnlyRoot_;
};

// Resolves links in the part of the path that exists, so a folder not yet created is no error; if
// resolving fails, the path is used as given.
std::filesystem::path canonicalOrAsIs(const std::filesystem::path& path) {
    std::error_code ec;
    auto canonical = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : canonical;
}

}  // namespace

std::shared_ptr<const LTNLocalFiles> localFilesOf(LTNPluginHost& host) {
    std::shared_ptr<LTNPlugin> plugin = host.getCommandInstance("File");
    // The cast gives null both when there is no plugin and when the mapped one lacks this
    // interface. On success the answer shares ownership and keeps the plugin alive.
    if (auto files = std::dynamic_pointer_cast<const LTNLocalFiles>(plugin)) return files;
    std::vector<std::filesystem::path> roots;
    for (const auto& root : host.roots().dataRoots) roots.push_back(canonicalOrAsIs(root));
    return std::make_shared<DataFolderFiles>(std::move(roots), canonicalOrAsIs(host.bundle().root()));
}

}  // namespace ltn
