#pragma once
// Watches folders (with every folder below them, as they come and go) and
// single files with GIO file monitors, and reports a burst of changes once,
// after it has been quiet for a while. GFileMonitor watches one folder,
// not a tree, so each folder gets a monitor of its own. Main thread only.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "GObjectPtr.hpp"
#include "SignalScope.hpp"

typedef struct _GFileMonitor GFileMonitor;
typedef struct _GFile GFile;

namespace ltn {

class FileWatcher {
public:
    static constexpr unsigned kDefaultQuietMs = 150;

    // `changed` gets the last path that changed in a burst.
    FileWatcher(const std::vector<std::filesystem::path>& roots, std::function<void(const std::filesystem::path&)> changed,
                unsigned quietMs = kDefaultQuietMs);
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    // How many folders and files are being watched.
    std::size_t watchedCount() const { return monitors_.size(); }

    // Editors' swap, backup and lock files, whose changes say nothing of the page.
    static bool isEditorLitter(std::string_view fileName);

private:
    void watchTree(const std::filesystem::path& folder);
    void watchFile(const std::filesystem::path& file);
    void add(const std::filesystem::path& path, GFileMonitor* monitor);
    void forget(const std::filesystem::path& gone);
    void onEvent(GFile* file, GFile* other, int event);

    std::function<void(const std::filesystem::path&)> changed_;
    unsigned quietMs_;
    std::set<std::string> roots_;
    std::map<std::string, GObjectPtr<GFileMonitor>> monitors_;
    SignalScope signals_;  // on the monitors
    std::filesystem::path lastChange_;
    std::uint32_t timer_ = 0;
};

}  // namespace ltn
