/*
 * Turns a suggested name into one plain file name, and claims a free name in a folder by creating
 * an empty file there. The second step uses its name as given, so a suggestion has to go through
 * the first one before it.
 */
#include "DownloadNames.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace ltn {

namespace {
constexpr std::size_t kMaxNameBytes = 200;
constexpr int kMaxAttempts = 10000;

// Cuts at a UTF-8 character boundary.
std::string cutUtf8(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // text[end] is the first byte dropped. While it continues a character, the cut moves back:
    // "aé" with limit 2 becomes "a".
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}
}  // namespace

std::string safeDownloadName(std::string_view suggested) {
    // Only the last path component counts, whichever slash a server used.
    const std::size_t slash = suggested.find_last_of("/\\");
    std::string_view base = slash == std::string_view::npos ? suggested : suggested.substr(slash + 1);
    std::string name;
    for (char c : base) {
        const auto u = static_cast<unsigned char>(c);
        name += (u < 0x20 || u == 0x7F) ? '_' : c;
    }
    // No hidden files, no "." or "..".
    const std::size_t first = name.find_first_not_of(". ");
    name = first == std::string::npos ? std::string() : name.substr(first);
    while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
    if (name.empty()) return "download";
    if (name.size() > kMaxNameBytes) {
        const std::size_t dot = name.rfind('.');
        // The extension counts its dot and is kept up to 16 bytes; a 250-byte name ending in
        // ".pdf" keeps 196 bytes of stem.
        std::string ext = dot != std::string::npos && name.size() - dot <= 16 ? name.substr(dot) : std::string();
        name = cutUtf8(name.substr(0, name.size() - ext.size()), kMaxNameBytes - ext.size()) + ext;
    }
    return name;
}

std::optional<std::filesystem::path> reserveDownloadPath(const std::filesystem::path& folder, const std::string& name) {
    const std::size_t dot = name.rfind('.');
    // "a.tar.gz" splits at the last dot, so its second try is "a.tar (2).gz".
    const bool hasExt = dot != std::string::npos && dot > 0;
    const std::string stem = hasExt ? name.substr(0, dot) : name;
    const std::string ext = hasExt ? name.substr(dot) : std::string();
    for (int n = 1; n <= kMaxAttempts; ++n) {
        const std::filesystem::path candidate =
            folder / (n == 1 ? name : stem + " (" + std::to_string(n) + ")" + ext);
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        // Only a taken name is worth another number; a missing folder would fail each time.
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace ltn
