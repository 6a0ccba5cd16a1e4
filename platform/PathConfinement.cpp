/*
 * Decides whether a path stays below a root folder once symlinks are followed. resolvePath makes
 * both sides canonical, and isPrefix then compares them component by component. confinedPath
 * refuses "..", whereas confinedClampedPath first folds it away with clampedPath and keeps the
 * last segment unresolved. An empty path from resolvePath means failure and must be turned down
 * before isPrefix, which would accept an empty root for anything.
 */
#include "PathConfinement.hpp"

#include <algorithm>
#include <deque>
#include <string>
#include <vector>
#include <system_error>

namespace ltn {
namespace fs = std::filesystem;

namespace {

// Counts links over the whole walk, not per component, so a loop ends after the fortieth hop.
constexpr int kMaxSymlinkHops = 40;

// Like realpath(3), but a missing tail is kept as written and every symlink is
// followed, dangling ones included (a write through one would land where it
// points). Empty when a link cannot be read or links loop.
fs::path resolvePath(const fs::path& input) {
    std::error_code ec;
    const fs::path absolute = input.is_absolute() ? input : fs::absolute(input, ec);
    if (ec) return {};
    const fs::path relative = absolute.relative_path();
    // Components still to walk. Link targets are put back at the front, so links inside targets
    // are resolved by the same loop.
    std::deque<fs::path> pending(relative.begin(), relative.end());
    fs::path resolved = "/";
    int hops = 0;
    while (!pending.empty()) {
        const fs::path part = pending.front();
        pending.pop_front();
        if (part.empty() || part == ".") continue;
        // Applied to the resolved path, as the kernel does: if /a/l links to /b/c, then /a/l/.. is
        // /b and not /a. At "/" the parent is "/" again, so the walk cannot leave the top.
        if (part == "..") {
            resolved = resolved.parent_path();
            continue;
        }
        const fs::path candidate = resolved / part;
        const fs::file_status status = fs::symlink_status(candidate, ec);
        // A component that does not exist is no symlink either, so it is kept and the walk goes
        // on.
        if (!fs::is_symlink(status)) {
            resolved = candidate;
            continue;
        }
        if (++hops > kMaxSymlinkHops) return {};
        const fs::path target = fs::read_symlink(candidate, ec);
        if (ec) return {};
        // A relative target counts from the folder holding the link, which is what "resolved"
        // still names here. An absolute one starts over at "/".
        const fs::path rest = target.is_absolute() ? target.relative_path() : target;
        if (target.is_absolute()) resolved = "/";
        std::deque<fs::path> expanded(rest.begin(), rest.end());
        // The target comes before what was left: in /r/l/x with l linking to ../b, the queue
        // becomes "..", "b", "x" and the result is /b/x.
        pending.insert(pending.begin(), expanded.begin(), expanded.end());
    }
    return resolved;
}

// Compares whole components, so /srv/app is no prefix of /srv/app2, as it would be in a plain text
// comparison.
bool isPrefix(const fs::path& root, const fs::path& path) {
    auto r = root.begin(), p = path.begin();
    for (; r != root.end(); ++r, ++p) {
        if (r->empty()) continue;  // trailing separator of the root
        if (p == path.end() || *r != *p) return false;
    }
    return true;
}
}  // namespace

bool isWithin(const fs::path& root, const fs::path& path) {
    const fs::path r = resolvePath(root);
    const fs::path p = resolvePath(path);
    // A path that cannot be resolved counts as outside.
    if (r.empty() || p.empty()) return false;
    return isPrefix(r, p);
}

std::optional<fs::path> confinedPath(const fs::path& root, std::string_view relative) {
    if (relative.find('\0') != std::string_view::npos) return std::nullopt;
    const fs::path resolvedRoot = resolvePath(root);
    if (resolvedRoot.empty()) return std::nullopt;
    fs::path joined = resolvedRoot;
    std::size_t start = 0;
    while (start <= relative.size()) {
        // For the last segment find returns npos, which min turns into the text's length. The next
        // start then lies past the end and stops the loop.
        const std::size_t end = std::min(relative.find('/', start), relative.size());
        const std::string_view segment = relative.substr(start, end - start);
        // Refuses whole segments, so a name such as "a..b" passes.
        if (segment == "..") return std::nullopt;
        if (!segment.empty() && segment != ".") joined /= fs::path(std::string(segment));
        start = end + 1;
    }
    // The joined path may run through links below the root. Resolving it again shows where they
    // lead, and a target outside fails the prefix test.
    const fs::path resolved = resolvePath(joined);
    if (resolved.empty() || !isPrefix(resolvedRoot, resolved)) return std::nullopt;
    return resolved;
}

// Works on the text alone, without touching the disk: "/a/../../b/./c" becomes "/b/c", and "../x"
// becomes "x".
std::optional<std::string> clampedPath(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return std::nullopt;
    std::vector<std::string_view> kept;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view segment = path.substr(start, end - start);
        if (segment == "..") {
            if (!kept.empty()) kept.pop_back();
        } else if (!segment.empty() && segment != ".") {
            kept.push_back(segment);
        }
        start = end + 1;
    }
    // The slash is added apart from the segments, so "/.." gives "/" and ".." gives "".
    std::string out = !path.empty() && path.front() == '/' ? "/" : "";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i) out += '/';
        out += kept[i];
    }
    return out;
}

std::optional<fs::path> confinedClampedPath(const fs::path& root, std::string_view path) {
    const std::optional<std::string> clamped = clampedPath(path);
    if (!clamped) return std::nullopt;
    const fs::path resolvedRoot = resolvePath(root);
    if (resolvedRoot.empty()) return std::nullopt;
    std::string_view relative = *clamped;
    // Joining an absolute path with the / operator would replace the root instead of extending it.
    if (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
    // Nothing is left to split into folder and last segment, so the root itself is the answer.
    if (relative.empty()) return resolvedRoot;
    const fs::path lexical = resolvedRoot / fs::path(std::string(relative));
    // The folder holding the last segment must be inside; the segment itself
    // too when it is a link (or anything it names through one).
    const fs::path parent = resolvePath(lexical.parent_path());
    if (parent.empty() || !isPrefix(resolvedRoot, parent)) return std::nullopt;
    // Follows the last segment for the check, so a link pointing outside is refused even though
    // the result names the link itself.
    const fs::path whole = resolvePath(lexical);
    if (whole.empty() || !isPrefix(resolvedRoot, whole)) return std::nullopt;
    // The folder is canonical while the last segment stays as written, so it may still be a link.
    return parent / lexical.filename();
}

bool isPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace ltn
