// The allow-lists of config.xml ("allow-navigation", "allow-intent") and the
// URLs pages navigate to. The input is lines: the entries, an empty line,
// then the URLs checked against them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.hpp"
#include "TextParts.hpp"
#include "bridge/LTNSettings.hpp"
#include "platform/Log.hpp"
#include "webview/LTNWhitelist.hpp"

using namespace ltn;

namespace {

// Rejections are logged on every check; the log would drown the fuzzer's own.
class DiscardingLogSink : public LogSink {
public:
    void write(std::string_view) override {}
};

// Enough entries and URLs for any interplay between them; more would only
// multiply the checks per input (each URL is tried against every entry).
constexpr std::size_t kMostEntries = 32;
constexpr std::size_t kMostUrls = 16;

// Longer patterns may pass the regular expression engine's size limit, and
// one that does not compile matches nothing by design.
constexpr std::size_t kLongestCheckedPattern = 1024;
// Each wildcard multiplies the engine's backtracking; past its step limit a
// match fails (the entry then admits nothing). Checked within a bound where
// the limit cannot be reached.
constexpr std::size_t kLongestCheckedWildcardPattern = 128;
constexpr std::size_t kMostCheckedWildcards = 3;

// An escaped pattern matches its own text: the escaping keeps every
// character literal, and a wildcard also matches the "*" it came from.
void checkEscaping(const std::string& pattern) {
    if (pattern.size() > kLongestCheckedPattern || pattern.find('\0') != std::string::npos) return;
    const LTNAnchoredRegex literal(LTNWhitelistPattern::regexFromPattern(pattern, false), false);
    FUZZ_CHECK(literal.matchesWhole(pattern));
    const auto wildcards = static_cast<std::size_t>(std::count(pattern.begin(), pattern.end(), '*'));
    if (pattern.size() > kLongestCheckedWildcardPattern || wildcards > kMostCheckedWildcards) return;
    const LTNAnchoredRegex withWildcards(LTNWhitelistPattern::regexFromPattern(pattern, true), false);
    FUZZ_CHECK(withWildcards.matchesWhole(pattern));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static DiscardingLogSink sink;
    static ScopedLogSink quiet(sink);

    std::vector<std::string> entries;
    std::vector<std::string_view> urls;
    bool readingUrls = false;
    for (std::string_view line : fuzz::splitAll(fuzz::asText(data, size), '\n')) {
        if (!readingUrls && line.empty()) readingUrls = true;
        else if (readingUrls && urls.size() < kMostUrls) urls.push_back(line);
        else if (!readingUrls && entries.size() < kMostEntries) entries.emplace_back(line);
    }

    std::vector<LTNWhitelistPattern> patterns;
    for (const std::string& entry : entries) {
        const LTNWhitelistEntry parts = LTNWhitelist::splitEntry(entry);
        patterns.emplace_back(parts.scheme, parts.host, parts.port, parts.path);
        checkEscaping(entry);
    }

    const LTNWhitelist list(entries);
    const LTNWhitelist nothing;
    const LTNWhitelist everything({"*"});
    for (std::string_view text : urls) {
        const std::string url(text);
        if (const auto parts = LTNURLComponents::parse(url)) {
            (void)list.schemeIsAllowed(lowercased(parts->scheme));
            for (const LTNWhitelistPattern& pattern : patterns) (void)pattern.matches(*parts);
        }
        (void)list.URLIsAllowed(url);
        (void)list.errorStringForURL(url);
        FUZZ_CHECK(!nothing.URLIsAllowed(url, false));
        FUZZ_CHECK(everything.URLIsAllowed(url, false));
    }
    return 0;
}
