#pragma once
// Allow-lists of URL patterns ("allow-navigation", "allow-intent" entries of
// config.xml). Entries are compiled once, when a list is built; checking a
// URL compiles nothing.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GRegex GRegex;

namespace ltn {

// The parts of a URL the patterns test. The scheme is kept as written, the
// host without IPv6 brackets, the port only when the URL states one, the path
// percent-decoded and otherwise as written (a trailing "/" stays).
struct LTNURLComponents {
    std::string scheme;
    std::optional<std::string> host;
    std::optional<int> port;
    std::string path;

    // Nothing when the text has no scheme or an unreadable authority.
    static std::optional<LTNURLComponents> parse(std::string_view url);
};

// A compiled expression that must match a whole subject (anchored at the
// start, ending at the subject's end). One that failed to compile matches
// nothing.
class LTNAnchoredRegex {
public:
    LTNAnchoredRegex(const std::string& expression, bool caseless);
    bool matchesWhole(std::string_view subject) const;
    // The expression text; empty when it failed to compile.
    std::string expression() const;

private:
    std::shared_ptr<GRegex> regex_;
};

class LTNWhitelistPattern {
public:
    // Absent or "*" means "any" (for the path, absent or "/*").
    LTNWhitelistPattern(const std::optional<std::string>& scheme, const std::optional<std::string>& host,
                        const std::optional<std::string>& port, const std::optional<std::string>& path);

    bool matches(const LTNURLComponents& url) const;
    bool matches(std::string_view url) const;

    // Escapes the text; with wildcards "*" becomes ".*" and a final "/*" also
    // admits the path without it.
    static std::string regexFromPattern(std::string_view pattern, bool allowWildcards);

    const std::optional<LTNAnchoredRegex>& scheme() const { return scheme_; }
    const std::optional<LTNAnchoredRegex>& host() const { return host_; }
    std::optional<int> port() const { return port_; }
    const std::optional<LTNAnchoredRegex>& path() const { return path_; }

private:
    std::optional<LTNAnchoredRegex> scheme_;
    std::optional<LTNAnchoredRegex> host_;
    std::optional<int> port_;
    std::optional<LTNAnchoredRegex> path_;
};

// An entry as the splitting expression reads it.
struct LTNWhitelistEntry {
    std::optional<std::string> scheme;
    std::optional<std::string> host;
    std::optional<std::string> port;
    std::optional<std::string> path;
    // The expression read the entry to its end.
    bool readInFull = false;
};

class LTNWhitelist {
public:
    static constexpr const char* kRejectionFormat = "ERROR whitelist rejection: url='%@'";
    static constexpr const char* kUnlimitedAccess = "Unlimited access to network resources";
    static constexpr const char* kEntryIgnored = "ERROR whitelist entry ignored: entry='%@' (%@)";

    // Starts from an empty list (nothing allowed) and adds each entry.
    explicit LTNWhitelist(const std::vector<std::string>& entries = {});

    void addWhiteListEntry(const std::string& entry);
    // `scheme` is expected in lower case.
    bool schemeIsAllowed(const std::string& scheme) const;
    bool URLIsAllowed(const std::string& url, bool logFailure = true) const;
    std::string errorStringForURL(const std::string& url) const;

    static LTNWhitelistEntry splitEntry(std::string_view entry);

    // Absent: every URL is allowed.
    const std::optional<std::vector<LTNWhitelistPattern>>& whitelist() const { return whitelist_; }
    // Absent: every scheme is permitted.
    const std::optional<std::set<std::string>>& permittedSchemes() const { return permittedSchemes_; }
    const std::string& whitelistRejectionFormatString() const { return rejectionFormat_; }

private:
    std::optional<std::vector<LTNWhitelistPattern>> whitelist_;
    std::optional<std::set<std::string>> permittedSchemes_;
    std::string rejectionFormat_ = kRejectionFormat;
};

}  // namespace ltn
