/*
 * Remembers the id each application folder last ran under and words the warning for when it
 * changes.
 */
#include "IdentityHistory.hpp"

#include "platform/Format.hpp"
#include "platform/UserDefaults.hpp"

namespace ltn {

std::optional<std::string> recordIdentity(UserDefaults& history, const std::filesystem::path& folder,
                                          const std::string& id) {
    // One key per folder, however it was named ("app", "./app/", a link to it).
    std::error_code ec;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, ec);
    if (ec) canonical = folder.lexically_normal();
    // The slash is added and then cut by parent_path, so "/srv/app" and "/srv/app/" both become
    // the key "/srv/app".
    const std::string key = (canonical / "").lexically_normal().parent_path().string();
    const std::optional<Value> before = history.get(key);
    if (before && before->is_string() && before->get_ref<const std::string&>() == id) return std::nullopt;
    history.set(key, id);
    // The new id is stored by now. A first run, or a stored value that is not a string, has no
    // earlier id to report.
    if (!before || !before->is_string()) return std::nullopt;
    return before->get<std::string>();
}

std::string identityChangeLine(const std::filesystem::path& folder, const std::string& before, const std::string& now) {
    return fmt("WARNING: the application in %@ now runs as %@ (it ran as %@ before): its data, settings and caches "
               "are those of %@; what %@ kept stays in its own folders",
               folder.string(), now, before, now, before);
}

}  // namespace ltn
