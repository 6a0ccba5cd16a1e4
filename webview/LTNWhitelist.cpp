/*
 * Decides whether a URL may be used, by testing its parts against patterns compiled from text
 * entries. An entry is split by one expression, checked for usability and turned into one or two
 * patterns, while its scheme is recorded in a separate set. A check parses the URL, asks the
 * scheme set first and then tries the patterns until one matches. Both containers are optional,
 * and an absent one means no restriction, which differs from an empty one. URLs that cannot be
 * parsed are refused unless the list is unlimited.
 */
#include "LTNWhitelist.hpp"

#include <glib.h>

#include <climits>

#include "bridge/LTNSettings.hpp"
#include "platform/Log.hpp"
#include "platform/Url.hpp"

namespace ltn {
namespace {

struct RegexUnref {
    void operator()(GRegex* r) const { g_regex_unref(r); }
};
struct MatchInfoFree {
    void operator()(GMatchInfo* m) const { g_match_info_free(m); }
};
using MatchInfoPtr = std::unique_ptr<GMatchInfo, MatchInfoFree>;
struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};

// Raw bytes: decoded paths need not be UTF-8 and may hold NUL. "$" only
// at the very end, never before a final newline.
constexpr int kCompileFlags = G_REGEX_RAW | G_REGEX_DOLLAR_ENDONLY;

// Returns null after logging when the expression is faulty; LTNAnchoredRegex then matches nothing,
// so a bad expression narrows the list instead of widening it.
std::shared_ptr<GRegex> compile(const std::string& expression, int extraFlags) {
    GError* raw = nullptr;
    GRegex* regex = g_regex_new(expression.c_str(), static_cast<GRegexCompileFlags>(kCompileFlags | extraFlags),
                                static_cast<GRegexMatchFlags>(0), &raw);
    if (!regex) {
        std::unique_ptr<GError, ErrorFree> error(raw);
        logf("ERROR whitelist expression '%@' does not compile: %@", expression, error ? error->message : "");
        return nullptr;
    }
    return std::shared_ptr<GRegex>(regex, RegexUnref());
}

// Decodes %XX; a "%" without two hex digits stays as it is.
std::string decodePercentLeniently(std::string_view text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bound keeps both digits inside the text, so a final "%4" is copied as it stands.
        // "%2F" gives 2 * 16 + 15 = 47, which is "/".
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

bool isSchemeCharacter(char c, bool first) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return letter || (!first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
}

bool isDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// The integer value of the leading digits, saturating; 0 without digits.
int integerValue(std::string_view text) {
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        // Stopping as soon as INT_MAX is passed keeps the next multiplication from overflowing,
        // however many digits follow.
        if (value > INT_MAX) return INT_MAX;
    }
    return static_cast<int>(value);
}

bool isWebScheme(const std::string& lowerScheme) {
    return lowerScheme == "http" || lowerScheme == "https" || lowerScheme == "ftp" || lowerScheme == "ftps";
}

const char kEntryExpression[] = R"(^((\*|[A-Za-z-]+):/?/?)?(((\*\.)?[^*/:]+)|\*)?(:(\d+))?(/.*)?)";

const std::shared_ptr<GRegex>& entryExpression() {
    static const std::shared_ptr<GRegex> regex = compile(kEntryExpression, 0);
    return regex;
}

// A group that took no part in the match has start -1 and becomes nullopt, which keeps "absent"
// apart from "empty". Offsets count bytes, because the expression is compiled as raw.
std::optional<std::string> group(GMatchInfo* match, std::string_view subject, int number) {
    gint start = -1, end = -1;
    if (!g_match_info_fetch_pos(match, number, &start, &end) || start < 0 || end < start) return std::nullopt;
    return std::string(subject.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

// Why an entry cannot be added, or nothing when it can. An entry that would
// silently stand for "any host" is refused rather than widened.
std::optional<std::string> unusableReason(const LTNWhitelistEntry& entry) {
    if (!entry.scheme && !entry.host && !entry.port && !entry.path) return std::string("unreadable");
    const std::optional<std::string> scheme = entry.scheme ? std::optional(lowercased(*entry.scheme)) : std::nullopt;
    // Other schemes can stand without a host, so "tel:" is accepted while "https:" is refused.
    const bool needsHost = !scheme || *scheme == "*" || isWebScheme(*scheme);
    if (needsHost && !entry.host) return std::string("no host");
    // "*example.org" is read as the host "*" with "example.org" left over; accepting it would
    // allow any host.
    if (entry.host == "*" && !entry.readInFull) return std::string("unreadable text after the wildcard host");
    return std::nullopt;
}

}  // namespace

// ---- URL components --------------------------------------------------------

std::optional<LTNURLComponents> LTNURLComponents::parse(std::string_view url) {
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i)
        if (!isSchemeCharacter(url[i], i == 0)) return std::nullopt;

    LTNURLComponents parts;
    parts.scheme = std::string(url.substr(0, colon));
    std::string_view rest = url.substr(colon + 1);
    // Query and fragment are cut before the authority is read, so a "/", "@" or ":" inside them
    // cannot shift the host or port.
    rest = rest.substr(0, rest.find_first_of("?#"));

    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const std::size_t authorityEnd = rest.find('/');
        std::string_view authority = rest.substr(0, authorityEnd);
        rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
        if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

        std::string_view host, port;
        if (authority.substr(0, 1) == "[") {
            const std::size_t close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            // Colons inside the brackets belong to the address, so "[::1]:8080" gives host "::1"
            // and port 8080. Only a port may follow the bracket.
            host = authority.substr(1, close - 1);
            const std::string_view after = authority.substr(close + 1);
            if (!after.empty() && after[0] != ':') return std::nullopt;
            if (!after.empty()) port = after.substr(1);
        } else {
            const std::size_t portColon = authority.find(':');
            host = authority.substr(0, portColon);
            if (portColon != std::string_view::npos) port = authority.substr(portColon + 1);
        }
        if (!port.empty()) {
            if (!isDigits(port) || port.size() > 5) return std::nullopt;
            const int value = integerValue(port);
            if (value > 65535) return std::nullopt;
            parts.port = value;
        }
        if (!host.empty()) parts.host = std::string(host);
    }
    // Decoded after the split, so an encoded "?" or "#" stays part of the path.
    parts.path = decodePercentLeniently(rest);
    return parts;
}

// ---- expressions -----------------------------------------------------------

LTNAnchoredRegex::LTNAnchoredRegex(const std::string& expression, bool caseless)
    : regex_(compile(expression, caseless ? G_REGEX_CASELESS : 0)) {}

bool LTNAnchoredRegex::matchesWhole(std::string_view subject) const {
    if (!regex_) return false;
    GMatchInfo* raw = nullptr;
    const bool matched = g_regex_match_full(regex_.get(), subject.data(), static_cast<gssize>(subject.size()), 0,
                                            G_REGEX_MATCH_ANCHORED, &raw, nullptr);
    // GLib hands out a match info even when nothing matched, so it is owned before the early
    // return.
    MatchInfoPtr match(raw);
    if (!matched) return false;
    gint start = -1, end = -1;
    // The match flag fixes only the start; comparing the end with the subject's size refuses a
    // match that covers just a prefix.
    return g_match_info_fetch_pos(match.get(), 0, &start, &end) && start == 0 &&
           static_cast<std::size_t>(end) == subject.size();
}

std::string LTNAnchoredRegex::expression() const { return regex_ ? g_regex_get_pattern(regex_.get()) : ""; }

// ---- patterns --------------------------------------------------------------

std::string LTNWhitelistPattern::regexFromPattern(std::string_view pattern, bool allowWildcards) {
    static constexpr std::string_view kSpecial = "\\^$.|?*+()[]{}/";
    std::string regex;
    regex.reserve(pattern.size() * 2 + 8);
    for (char c : pattern) {
        if (kSpecial.find(c) != std::string_view::npos) regex.push_back('\\');
        regex.push_back(c);
    }
    if (allowWildcards) {
        // An escaped backslash is always followed by a new token, and "*" is
        // always escaped, so every "\*" found here is an escaped asterisk.
        std::string replaced;
        replaced.reserve(regex.size());
        for (std::size_t i = 0; i < regex.size();) {
            if (regex.compare(i, 2, "\\*") == 0) {
                replaced += ".*";
                i += 2;
            } else {
                replaced.push_back(regex[i++]);
            }
        }
        regex = std::move(replaced);
        static constexpr std::string_view kAnySubpath = "\\/.*";
        if (regex.size() >= kAnySubpath.size() &&
            regex.compare(regex.size() - kAnySubpath.size(), kAnySubpath.size(), kAnySubpath) == 0) {
            regex.resize(regex.size() - kAnySubpath.size());
            regex += "(\\/.*)?";
        }
    }
    regex += "$";
    return regex;
}

LTNWhitelistPattern::LTNWhitelistPattern(const std::optional<std::string>& scheme,
                                         const std::optional<std::string>& host,
                                         const std::optional<std::string>& port,
                                         const std::optional<std::string>& path) {
    // Scheme and host ignore case, the path does not. A part left unset is not tested at all.
    if (scheme && *scheme != "*") scheme_.emplace(regexFromPattern(*scheme, false), true);
    if (host && *host != "*") {
        // "*.example.org" becomes an optional prefix ending in a dot, then "example\.org$". It
        // admits "example.org" and "a.b.example.org", but not "myexample.org".
        if (host->rfind("*.", 0) == 0)
            host_.emplace("([a-z0-9.-]*\\.)?" + regexFromPattern(std::string_view(*host).substr(2), false), true);
        else
            host_.emplace(regexFromPattern(*host, false), true);
    }
    if (port && *port != "*") port_ = integerValue(*port);
    if (path && *path != "/*") path_.emplace(regexFromPattern(*path, true), false);
}

bool LTNWhitelistPattern::matches(const LTNURLComponents& url) const {
    if (scheme_ && !scheme_->matchesWhole(url.scheme)) return false;
    if (host_ && (!url.host || !host_->matchesWhole(*url.host))) return false;
    if (port_ && url.port != port_) return false;
    if (path_ && !path_->matchesWhole(url.path)) return false;
    return true;
}

bool LTNWhitelistPattern::matches(std::string_view url) const {
    const auto parts = LTNURLComponents::parse(url);
    return parts && matches(*parts);
}

// ---- lists -----------------------------------------------------------------

LTNWhitelist::LTNWhitelist(const std::vector<std::string>& entries)
    : whitelist_(std::vector<LTNWhitelistPattern>()), permittedSchemes_(std::set<std::string>()) {
    for (const std::string& entry : entries) addWhiteListEntry(entry);
}

LTNWhitelistEntry LTNWhitelist::splitEntry(std::string_view entry) {
    LTNWhitelistEntry parts;
    const auto& regex = entryExpression();
    if (!regex) return parts;
    GMatchInfo* raw = nullptr;
    const bool matched =
        g_regex_match_full(regex.get(), entry.data(), static_cast<gssize>(entry.size()), 0,
                           static_cast<GRegexMatchFlags>(0), &raw, nullptr);
    MatchInfoPtr match(raw);
    if (!matched) return parts;
    parts.scheme = group(match.get(), entry, 2);
    parts.host = group(match.get(), entry, 3);
    parts.port = group(match.get(), entry, 7);
    parts.path = group(match.get(), entry, 8);
    gint start = -1, end = -1;
    parts.readInFull = g_match_info_fetch_pos(match.get(), 0, &start, &end) &&
                       static_cast<std::size_t>(end) == entry.size();
    return parts;
}

void LTNWhitelist::addWhiteListEntry(const std::string& entry) {
    // Once "*" has lifted the limits, later entries have nothing left to add and cannot bring the
    // limits back.
    if (!whitelist_) return;
    if (entry == "*") {
        logLine(kUnlimitedAccess);
        whitelist_.reset();
        permittedSchemes_.reset();
        return;
    }
    LTNWhitelistEntry parts = splitEntry(entry);
    if (!parts.host && (parts.scheme == "file" || parts.scheme == "content")) parts.host = "*";
    if (auto reason = unusableReason(parts)) {
        logf(kEntryIgnored, entry, *reason);
        return;
    }
    // "example.org" alone yields an http and an https pattern. No scheme needs recording, since
    // schemeIsAllowed accepts web schemes without looking in the set.
    if (!parts.scheme) {
        whitelist_->emplace_back(std::string("http"), parts.host, parts.port, parts.path);
        whitelist_->emplace_back(std::string("https"), parts.host, parts.port, parts.path);
    } else {
        whitelist_->emplace_back(parts.scheme, parts.host, parts.port, parts.path);
    }
    if (permittedSchemes_ && parts.scheme) {
        // The check lower-cases the URL's scheme, so store it the same way.
        if (*parts.scheme == "*") permittedSchemes_.reset();
        else permittedSchemes_->insert(lowercased(*parts.scheme));
    }
}

bool LTNWhitelist::schemeIsAllowed(const std::string& scheme) const {
    // Passing here only lets a web URL go on to the patterns; it still needs a match.
    if (isWebScheme(scheme)) return true;
    return !permittedSchemes_ || permittedSchemes_->count(scheme) > 0;
}

bool LTNWhitelist::URLIsAllowed(const std::string& url, bool logFailure) const {
    if (!whitelist_) return true;
    if (const auto parts = LTNURLComponents::parse(url)) {
        const std::string scheme = lowercased(parts->scheme);
        if (schemeIsAllowed(scheme)) {
            // Entries with the scheme "*" reach web URLs through host and path alone.
            if (isWebScheme(scheme) &&
                URLIsAllowed("ltn-default-scheme://" + parts->host.value_or("") + percentEncodePath(parts->path),
                             false))
                return true;
            for (const LTNWhitelistPattern& pattern : *whitelist_)
                if (pattern.matches(*parts)) return true;
        }
    }
    // Reached for an unparsable URL, a scheme not permitted and a URL without a matching pattern
    // alike.
    if (logFailure) logLine(errorStringForURL(url));
    return false;
}

std::string LTNWhitelist::errorStringForURL(const std::string& url) const { return fmt(rejectionFormat_, url); }

}  // namespace ltn
