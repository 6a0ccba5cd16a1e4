#pragma once
// How plugins that move files (downloads, uploads, transfers) turn the
// paths a page gives into device paths. The "File" service answers when the
// application maps it; otherwise the application's data folders count, and
// its own folder for reading. Either way nothing outside them is ever named.
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/Value.hpp"

namespace ltn {

class LTNPluginHost;

class LTNLocalFiles {
public:
    virtual ~LTNLocalFiles() = default;
    // An absolute path, a "file://" URL or an "ltnfile:" URL, as a device
    // path inside a file system (a writable one when `forWriting`); nothing
    // for anything else. The path need not exist yet.
    virtual std::optional<std::filesystem::path> localPathForPageArgument(std::string_view text,
                                                                          bool forWriting) const = 0;
    // The entry record of a device path, when a file system holds it.
    virtual std::optional<Value> entryForLocalPath(const std::filesystem::path& path, bool isDirectory) const = 0;
};

// The host's file service, or one confined to its data folders when the
// application maps none. Main thread (it may create the "File" plugin); the
// answer may be used on any thread.
std::shared_ptr<const LTNLocalFiles> localFilesOf(LTNPluginHost& host);

}  // namespace ltn
