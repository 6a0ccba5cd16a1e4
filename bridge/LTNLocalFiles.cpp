#include "LTNLocalFiles.hpp"

#include "LTNPlugin.hpp"
#include "LTNPluginHost.hpp"
#include "platform/PathConfinement.hpp"
#include "platform/Url.hpp"

namespace ltn {

namespace {

// Without a "File" service: the data folders the app scheme may serve.
class DataFolderFiles : public LTNLocalFiles {
public:
    explicit DataFolderFiles(std::vector<std::filesystem::path> roots) : roots_(std::move(roots)) {}

    std::optional<std::filesystem::path> localPathForPageArgument(std::string_view text, bool) const override {
        std::optional<std::filesystem::path> path;
        if (isFileURL(text)) path = pathFromFileURL(text);
        else if (!text.empty() && text.front() == '/') path = std::filesystem::path(std::string(text));
        if (!path) return std::nullopt;
        for (const auto& root : roots_) {
            const std::string rootText = root.string();
            const std::string pathText = path->string();
            if (pathText.compare(0, rootText.size() + 1, rootText + "/") != 0) continue;
            if (auto confined = confinedClampedPath(root, std::string_view(pathText).substr(rootText.size())))
                return confined;
        }
        return std::nullopt;
    }
    std::optional<Value> entryForLocalPath(const std::filesystem::path&, bool) const override { return std::nullopt; }

private:
    std::vector<std::filesystem::path> roots_;
};

}  // namespace

std::shared_ptr<const LTNLocalFiles> localFilesOf(LTNPluginHost& host) {
    std::shared_ptr<LTNPlugin> plugin = host.getCommandInstance("File");
    if (auto files = std::dynamic_pointer_cast<const LTNLocalFiles>(plugin)) return files;
    std::vector<std::filesystem::path> roots;
    for (const auto& root : host.roots().dataRoots) {
        std::error_code ec;
        const auto canonical = std::filesystem::weakly_canonical(root, ec);
        roots.push_back(ec ? root : canonical);
    }
    return std::make_shared<DataFolderFiles>(std::move(roots));
}

}  // namespace ltn
