#include "FileWatcher.hpp"

#include <gio/gio.h>

#include "Log.hpp"
#include "MainLoop.hpp"

namespace ltn {
namespace fs = std::filesystem;

namespace {
// GIO holds back repeated "changed" events of one file for this long.
constexpr int kRateLimitMs = 50;

fs::path pathOf(GFile* file) {
    GCharPtr path(file ? g_file_get_path(file) : nullptr);
    return path ? fs::path(path.get()) : fs::path();
}
}  // namespace

FileWatcher::FileWatcher(const std::vector<fs::path>& roots, std::function<void(const fs::path&)> changed,
                         unsigned quietMs)
    : changed_(std::move(changed)), quietMs_(quietMs) {
    std::error_code ec;
    for (const fs::path& root : roots) {
        roots_.insert(root.string());
        if (fs::is_directory(root, ec)) watchTree(root);
        else watchFile(root);
    }
}

FileWatcher::~FileWatcher() {
    MainLoop::cancel(timer_);
    signals_.disconnectAll();
    for (auto& [path, monitor] : monitors_) g_file_monitor_cancel(monitor.get());
}

bool FileWatcher::isEditorLitter(std::string_view name) {
    if (name.empty() || name.front() == '.' || name.front() == '#' || name.back() == '~') return true;
    for (std::string_view suffix : {".swp", ".swx", ".tmp"}) {
        if (name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix) return true;
    }
    return name == "4913";  // vim's probe of whether a folder can be written
}

void FileWatcher::watchTree(const fs::path& folder) {
    if (monitors_.count(folder.string())) return;
    auto file = GObjectPtr<GFile>::adopt(g_file_new_for_path(folder.c_str()));
    GError* error = nullptr;
    GFileMonitor* monitor = g_file_monitor_directory(file.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, &error);
    GErrorPtr errorGuard(error);
    if (!monitor) {
        logf("Watch: %@ cannot be watched: %@", folder.string(), error ? error->message : "unknown error");
        return;
    }
    add(folder, monitor);
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec) && !isEditorLitter(it->path().filename().string()))
            watchTree(it->path());
    }
}

void FileWatcher::watchFile(const fs::path& file) {
    auto gfile = GObjectPtr<GFile>::adopt(g_file_new_for_path(file.c_str()));
    GError* error = nullptr;
    GFileMonitor* monitor = g_file_monitor_file(gfile.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, &error);
    GErrorPtr errorGuard(error);
    if (!monitor) {
        logf("Watch: %@ cannot be watched: %@", file.string(), error ? error->message : "unknown error");
        return;
    }
    add(file, monitor);
}

void FileWatcher::add(const fs::path& path, GFileMonitor* monitor) {
    g_file_monitor_set_rate_limit(monitor, kRateLimitMs);
    GObjectPtr<GFileMonitor>& slot = monitors_[path.string()];
    // A replaced monitor goes as before: with its last reference.
    if (slot) signals_.disconnect(slot.get());
    signals_.connect(monitor, "changed",
                     asCallback(+[](GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent event, gpointer self) {
                         static_cast<FileWatcher*>(self)->onEvent(file, other, event);
                     }),
                     this);
    slot = GObjectPtr<GFileMonitor>::adopt(monitor);
}

void FileWatcher::forget(const fs::path& gone) {
    const std::string prefix = gone.string() + "/";
    for (auto it = monitors_.begin(); it != monitors_.end();) {
        if (it->first != gone.string() && it->first.rfind(prefix, 0) != 0) {
            ++it;
            continue;
        }
        // A watched root that went (a file replaced by a rename) stays watched.
        if (roots_.count(it->first)) {
            ++it;
            continue;
        }
        signals_.disconnect(it->second.get());
        g_file_monitor_cancel(it->second.get());
        it = monitors_.erase(it);
    }
}

void FileWatcher::onEvent(GFile* file, GFile* other, int event) {
    switch (event) {
    case G_FILE_MONITOR_EVENT_CHANGED:
    case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
    case G_FILE_MONITOR_EVENT_CREATED:
    case G_FILE_MONITOR_EVENT_DELETED:
    case G_FILE_MONITOR_EVENT_MOVED_IN:
    case G_FILE_MONITOR_EVENT_MOVED_OUT:
    case G_FILE_MONITOR_EVENT_RENAMED: break;
    default: return;  // attributes, unmounts
    }
    if (event == G_FILE_MONITOR_EVENT_DELETED || event == G_FILE_MONITOR_EVENT_MOVED_OUT ||
        event == G_FILE_MONITOR_EVENT_RENAMED)
        forget(pathOf(file));  // a folder that went; one of its name may come back
    // A rename reports the old name; the new one is what is there now.
    const fs::path path = event == G_FILE_MONITOR_EVENT_RENAMED && other ? pathOf(other) : pathOf(file);
    if (path.empty() || isEditorLitter(path.filename().string())) return;
    std::error_code ec;
    if ((event == G_FILE_MONITOR_EVENT_CREATED || event == G_FILE_MONITOR_EVENT_MOVED_IN ||
         event == G_FILE_MONITOR_EVENT_RENAMED) &&
        fs::is_directory(fs::symlink_status(path, ec))) {
        watchTree(path);  // a new folder, perhaps with files already in it
    }
    lastChange_ = path;
    MainLoop::cancel(timer_);
    timer_ = MainLoop::postAfter(quietMs_, [this] {
        timer_ = 0;
        changed_(lastChange_);
    });
}

}  // namespace ltn
