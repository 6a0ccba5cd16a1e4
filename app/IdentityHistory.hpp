#pragma once
// Which id each application folder last ran under. An application's data
// lives in folders named after its id, so a changed id (a new Info.plist, an
// edited config.xml) makes its earlier data seem gone: the host says so once.
#include <filesystem>
#include <optional>
#include <string>

namespace ltn {

class UserDefaults;

// Records `id` for `folder`; the id it ran under before, when that differs.
std::optional<std::string> recordIdentity(UserDefaults& history, const std::filesystem::path& folder,
                                          const std::string& id);

// The log line for a change from `before` to `now`.
std::string identityChangeLine(const std::filesystem::path& folder, const std::string& before, const std::string& now);

}  // namespace ltn
