#include "PathConfinement.hpp"

#include <system_error>

namespace ltn {
namespace fs = std::filesystem;

namespace {
fs::path canonicalOrWeak(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(p, ec);
    return ec ? fs::path() : c;
}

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
    const fs::path r = canonicalOrWeak(root);
    const fs::path p = canonicalOrWeak(path);
    if (r.empty() || p.empty()) return false;
    return isPrefix(r, p);
}

std::optional<fs::path> confinedPath(const fs::path& root, std::string_view relative) {
    if (relative.find('\0') != std::string_view::npos) return std::nullopt;
    const fs::path canonicalRoot = canonicalOrWeak(root);
    if (canonicalRoot.empty()) return std::nullopt;
    fs::path joined = canonicalRoot;
    std::size_t start = 0;
    while (start <= relative.size()) {
        const std::size_t end = std::min(relative.find('/', start), relative.size());
        const std::string_view segment = relative.substr(start, end - start);
        if (segment == "..") return std::nullopt;
        if (!segment.empty() && segment != ".") joined /= fs::path(std::string(segment));
        start = end + 1;
    }
    const fs::path resolved = canonicalOrWeak(joined);
    if (resolved.empty() || !isPrefix(canonicalRoot, resolved)) return std::nullopt;
    return resolved;
}

bool isPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace ltn
