#pragma once
// Files on disk for the tests of plugins that move files: reading and
// writing them, what a download left behind, and targets outside the roots.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ltn::test {

inline std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void spit(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Files a download left in a temporary folder ("download-*").
inline std::size_t downloadLeftovers(const std::filesystem::path& temporary) {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(temporary))
        n += e.path().filename().string().rfind("download-", 0) == 0;
    return n;
}

// Download targets that name no writable place inside the roots, given the
// Documents folder and a folder beside the roots that `docs/link-out` links
// to: the outside folder itself, ".." out of Documents, a sibling whose name
// starts like Documents, a link out, the read-only bundle, a URL's path part,
// a relative path, nothing.
inline std::vector<std::string> targetsOutsideTheRoots(const std::filesystem::path& docs,
                                                       const std::filesystem::path& outside) {
    return {
        (outside / "x.bin").string(),
        "file://" + (outside / "x.bin").string(),
        docs.string() + "/../../outside/x.bin",
        docs.string() + "-evil/x.bin",
        (docs / "link-out/x.bin").string(),
        (docs / "link-out/sub/x.bin").string(),
        "ltnfile://localhost/bundle/www/index.html",
        "http://x" + (outside / "x.bin").string(),
        "http://x/etc/passwd",
        "relative/x.bin",
        "",
    };
}

}  // namespace ltn::test
