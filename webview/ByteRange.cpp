/*
 * Parses a Range header into inclusive first and last offsets, clamped to the file size. Syntax is
 * judged before the size, so a malformed range yields the whole file even when its numbers also
 * lie beyond the end.
 */
#include "ByteRange.hpp"

#include <charconv>

namespace ltn {
namespace {
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::optional<std::uint64_t> number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Digits must fill the whole text: "5x", "+5" and values beyond 64 bits are refused.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}
}  // namespace

ByteRange parseByteRange(std::optional<std::string_view> header, std::uint64_t fileSize) {
    ByteRange whole;
    if (!header) return whole;
    std::string_view h = trim(*header);
    constexpr std::string_view prefix = "bytes=";
    if (h.substr(0, prefix.size()) != prefix) return whole;
    h = trim(h.substr(prefix.size()));
    if (h.find(',') != std::string_view::npos) return whole;
    const std::size_t dash = h.find('-');
    if (dash == std::string_view::npos) return whole;
    const std::string_view a = trim(h.substr(0, dash)), b = trim(h.substr(dash + 1));
    ByteRange r;
    r.kind = ByteRange::Kind::Partial;
    if (a.empty()) {  // the last N bytes
        auto suffix = number(b);
        if (!suffix) return whole;
        if (*suffix == 0 || fileSize == 0) return {ByteRange::Kind::Unsatisfiable, 0, 0};
        // For 1000 bytes, "-200" gives 800 to 999; "-5000" starts at 0 rather than wrapping below
        // it.
        r.first = *suffix >= fileSize ? 0 : fileSize - *suffix;
        r.last = fileSize - 1;
        return r;
    }
    auto first = number(a);
    if (!first) return whole;
    // An open end, as in "500-", becomes the largest value and is cut to the file's end below.
    std::optional<std::uint64_t> last = b.empty() ? std::optional<std::uint64_t>(UINT64_MAX) : number(b);
    if (!last || *last < *first) return whole;
    if (*first >= fileSize) return {ByteRange::Kind::Unsatisfiable, 0, 0};
    r.first = *first;
    // The check above ensures fileSize is at least 1, so the subtraction cannot wrap. For 1000
    // bytes, "900-5000" gives 900 to 999, a length of 100.
    r.last = std::min(*last, fileSize - 1);
    return r;
}

}  // namespace ltn
