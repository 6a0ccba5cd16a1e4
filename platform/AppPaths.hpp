#pragma once
// Where one application keeps its data, under the XDG folders and keyed by
// its identifier: Documents and Library under $XDG_DATA_HOME/<id>, caches and
// a private temporary folder under $XDG_CACHE_HOME/<id>, user defaults under
// $XDG_CONFIG_HOME/<id>.
#include <filesystem>
#include <string>

namespace ltn {

class AppPaths {
public:
    // `appId` must be a plain file name (see AppBundle::identifier()).
    explicit AppPaths(const std::string& appId);

    const std::filesystem::path& dataRoot() const { return dataRoot_; }
    std::filesystem::path documents() const { return dataRoot_ / "Documents"; }
    std::filesystem::path library() const { return dataRoot_ / "Library"; }
    const std::filesystem::path& cacheRoot() const { return cacheRoot_; }
    std::filesystem::path caches() const { return cacheRoot_ / "Caches"; }
    std::filesystem::path temporary() const { return cacheRoot_ / "tmp"; }
    const std::filesystem::path& configRoot() const { return configRoot_; }

    // Creates the folders (mode 0700); false with a log line on failure.
    bool ensureCreated() const;

    // The host's own settings, shared by every application: $XDG_CONFIG_HOME/lanthorn.
    static std::filesystem::path hostConfigRoot();

private:
    std::filesystem::path dataRoot_, cacheRoot_, configRoot_;
};

}  // namespace ltn
