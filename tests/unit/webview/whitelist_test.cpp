/*
 * Checks the whitelist that decides which URLs may be loaded, from its smallest part upwards. An
 * entry is split into scheme, host, port and path; these become a pattern with one test per stated
 * component; a URL is parsed into the same components and must pass each test of at least one
 * pattern. The list also keeps the permitted schemes and logs rejections and ignored entries. The
 * tests guard above all against an entry that admits more than it says, since a component without
 * a test matches anything.
 */
#include <gtest/gtest.h>

#include "platform/Log.hpp"
#include "webview/LTNWhitelist.hpp"

namespace ltn {
namespace {

using Opt = std::optional<std::string>;
const Opt none;

TEST(WhitelistPatternTest, RegexFromPatternEscapesEverythingAndExpandsWildcards) {
    struct Case {
        std::string text;
        bool wildcards;
        std::string regex;
    } cases[] = {
        {"/foo/*", true, R"(\/foo(\/.*)?$)"},
        {"/foo*", true, R"(\/foo.*$)"},
        {"/a/*/b", true, R"(\/a\/.*\/b$)"},
        {"/*", true, R"((\/.*)?$)"},
        {"example.com", false, R"(example\.com$)"},
        {"exa*mple.com", false, R"(exa\*mple\.com$)"},
        {"/foo/*", false, R"(\/foo\/\*$)"},
        // A backslash in the text is escaped on its own and never eats the
        // escape of the asterisk after it.
        {R"(\*)", true, R"(\\.*$)"},
        {R"(/x\/*)", true, R"(\/x\\(\/.*)?$)"},
        {R"(^$.|?+()[]{}\)", false, R"(\^\$\.\|\?\+\(\)\[\]\{\}\\$)"},
        {"a-b_c~9", true, "a-b_c~9$"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LTNWhitelistPattern::regexFromPattern(c.text, c.wildcards), c.regex) << c.text;
}

TEST(WhitelistPatternTest, PatternsBuildTheirTests) {
    const LTNWhitelistPattern wildcardHost("https", "*.Example.com", "8080", "/api/*");
    // The components are dereferenced below, so a missing one has to stop the test here.
    ASSERT_TRUE(wildcardHost.scheme() && wildcardHost.host() && wildcardHost.path());
    EXPECT_EQ(wildcardHost.scheme()->expression(), "https$");
    // The leading "*." becomes an optional group that ends in a dot. So "example.com" and
    // "a.b.example.com" fit, but "badexample.com" does not, as no dot precedes "example". The
    // entry's capitals stay in the expression, because case is ignored only when matching.
    EXPECT_EQ(wildcardHost.host()->expression(), R"(([a-z0-9.-]*\.)?Example\.com$)");
    EXPECT_EQ(wildcardHost.port(), 8080);
    EXPECT_EQ(wildcardHost.path()->expression(), R"(\/api(\/.*)?$)");

    const LTNWhitelistPattern any("*", "*", "*", "/*");
    EXPECT_FALSE(any.scheme() || any.host() || any.port() || any.path());
    EXPECT_TRUE(any.matches("whatever:thing"));
    const LTNWhitelistPattern absent(none, none, none, none);
    EXPECT_TRUE(absent.matches("ftp://h/"));
}

// Scheme and host ignore case while the path respects it. The path is compared after
// percent-decoding and without query or fragment: "/a%0A" becomes "/a" plus a newline and must not
// pass as "/a". A stated port needs the same port written in the URL, so 8080 fails against both
// ":80" and no port.
TEST(WhitelistPatternTest, MatchesTheWholeComponent) {
    struct Case {
        LTNWhitelistPattern pattern;
        std::string url;
        bool matches;
    } cases[] = {
        {{"https", "*.example.com", none, none}, "https://example.com/", true},
        {{"https", "*.example.com", none, none}, "https://a.b.Example.COM/", true},
        {{"https", "*.example.com", none, none}, "https://badexample.com/", false},
        {{"https", "*.example.com", none, none}, "https://example.com.evil.org/", false},
        {{"https", "example.com", none, none}, "https://example.com@evil.org/", false},
        {{"https", "example.com", none, none}, "HTTPS://EXAMPLE.COM/", true},
        {{"https", "example.com", none, none}, "httpsx://example.com/", false},
        {{"http", "example.com", "8080", none}, "http://example.com:8080/", true},
        {{"http", "example.com", "8080", none}, "http://example.com/", false},
        {{"http", "example.com", "8080", none}, "http://example.com:80/", false},
        {{"http", "h", none, "/docs/*"}, "http://h/docs", true},
        {{"http", "h", none, "/docs/*"}, "http://h/docs/", true},
        {{"http", "h", none, "/docs/*"}, "http://h/docs/a/b?q=1#f", true},
        {{"http", "h", none, "/docs/*"}, "http://h/docsx", false},
        {{"http", "h", none, "/docs/*"}, "http://h/Docs/a", false},
        {{"http", "h", none, "/a"}, "http://h/a%0A", false},  // "$" never before a final newline
        {{"http", "h", none, "/a b/*"}, "http://h/a%20b/c", true},
        {{"http", "h", none, "/x*"}, "http://h/x%FF%00", true},  // raw bytes, not UTF-8
        {{"http", "*", none, none}, "mailto:a@b.c", false},
        {{"mailto", none, none, none}, "mailto:a@b.c", true},
        {{"http", "h", none, none}, "not a url", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.pattern.matches(c.url), c.matches) << c.url;
}

// The scheme and host keep the case they were written in, user info is dropped, and an IPv6 host
// loses its brackets. An empty port counts as none, but 99999 or "8x" makes the whole URL invalid.
// A malformed escape such as "%zz" leaves the path as written. Without "//" the text after the
// scheme is the path, as in "tel:+1555".
TEST(WhitelistPatternTest, URLComponents) {
    struct Case {
        std::string url;
        bool valid;
        std::string scheme;
        Opt host;
        std::optional<int> port;
        std::string path;
    } cases[] = {
        {"HTTPS://Example.com:8443/a%20b/?q#f", true, "HTTPS", "Example.com", 8443, "/a b/"},
        {"http://[::1]:8080/x", true, "http", "::1", 8080, "/x"},
        {"http://example.com", true, "http", "example.com", std::nullopt, ""},
        {"http://u:p@h/", true, "http", "h", std::nullopt, "/"},
        {"http://h:/p", true, "http", "h", std::nullopt, "/p"},
        {"file:///etc/hosts", true, "file", none, std::nullopt, "/etc/hosts"},
        {"mailto:a@b.c?subject=x", true, "mailto", none, std::nullopt, "a@b.c"},
        {"tel:+1555", true, "tel", none, std::nullopt, "+1555"},
        {"http://h/100%zz", true, "http", "h", std::nullopt, "/100%zz"},
        // A trailing "/" is kept: "/docs/" and "/docs" are different paths.
        {"https://h/docs/", true, "https", "h", std::nullopt, "/docs/"},
        {"http://h:99999/", false, "", none, std::nullopt, ""},
        {"http://h:8x/", false, "", none, std::nullopt, ""},
        {"http://[::1/", false, "", none, std::nullopt, ""},
        {"relative/path", false, "", none, std::nullopt, ""},
        {"1http://h/", false, "", none, std::nullopt, ""},
        {" file:///etc/hosts", false, "", none, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const auto parts = LTNURLComponents::parse(c.url);
        ASSERT_EQ(parts.has_value(), c.valid) << c.url;
        // An invalid URL yields no components, so there is nothing further to compare.
        if (!parts) continue;
        EXPECT_EQ(parts->scheme, c.scheme) << c.url;
        EXPECT_EQ(parts->host, c.host) << c.url;
        EXPECT_EQ(parts->port, c.port) << c.url;
        EXPECT_EQ(parts->path, c.path) << c.url;
    }
}

TEST(WhitelistTest, EntrySplitting) {
    struct Case {
        std::string entry;
        Opt scheme, host, port, path;
        // False when text is left over after splitting. "exa*mple.com" yields the host "exa" with
        // "*mple.com" unread; using that host by itself would admit a different site from the one
        // written.
        bool readInFull;
    } cases[] = {
        {"https://*.example.com/*", "https", "*.example.com", none, "/*", true},
        {"example.com", none, "example.com", none, none, true},
        {"*.example.com:8080/api/*", none, "*.example.com", "8080", "/api/*", true},
        {"tel:*", "tel", "*", none, none, true},
        {"mailto:*", "mailto", "*", none, none, true},
        {"file://", "file", none, none, none, true},
        {"app://", "app", none, none, none, true},
        {"*", none, "*", none, none, true},
        {"*://*/*", "*", "*", none, "/*", true},
        {"https://exa*mple.com", "https", "exa", none, none, false},
        {"web+app://x", none, "web+app", none, none, false},
        {":8080", none, none, "8080", none, true},
        {"", none, none, none, none, true},
        {"://host", none, none, none, none, false},
        {":x", none, none, none, none, false},
        {"*foo.com", none, "*", none, none, false},
    };
    for (const auto& c : cases) {
        const LTNWhitelistEntry parts = LTNWhitelist::splitEntry(c.entry);
        EXPECT_EQ(parts.scheme, c.scheme) << c.entry;
        EXPECT_EQ(parts.host, c.host) << c.entry;
        EXPECT_EQ(parts.port, c.port) << c.entry;
        EXPECT_EQ(parts.path, c.path) << c.entry;
        EXPECT_EQ(parts.readInFull, c.readInFull) << c.entry;
    }
}

TEST(WhitelistTest, URLChecks) {
    struct Case {
        std::vector<std::string> entries;
        std::string url;
        bool allowed;
    } cases[] = {
        // Defaults.
        {{"file://", "app://"}, "file:///home/u/app/www/index.html", true},
        {{"file://", "app://"}, "app://localhost/index.html", true},
        {{"file://", "app://"}, "https://example.com/", false},
        {{}, "file:///x", false},
        // A domain and its sub-domains over https only.
        {{"https://*.example.com/*"}, "https://example.com/", true},
        {{"https://*.example.com/*"}, "https://www.example.com/a/b", true},
        {{"https://*.example.com/*"}, "http://example.com/", false},
        {{"https://*.example.com/*"}, "http://www.example.com/", false},
        // No scheme: http and https, nothing else.
        {{"example.com"}, "http://example.com/x", true},
        {{"example.com"}, "https://example.com/", true},
        {{"example.com"}, "ftp://example.com/", false},
        {{"example.com"}, "https://other.com/", false},
        // A port must be stated by the URL.
        {{"example.com:8080"}, "https://example.com:8080/", true},
        {{"example.com:8080"}, "https://example.com/", false},
        {{"example.com:8080"}, "https://example.com:443/", false},
        // Case: schemes and hosts no, paths yes.
        {{"https://example.com/Docs/*"}, "HTTPS://EXAMPLE.com/Docs/a", true},
        {{"https://example.com/Docs/*"}, "https://example.com/docs/a", false},
        // A folder and everything below it, not a longer name.
        {{"https://h/docs/*"}, "https://h/docs", true},
        {{"https://h/docs/*"}, "https://h/docs/x/y", true},
        {{"https://h/docs/*"}, "https://h/docsx", false},
        // Trailing "/" is part of the path.
        {{"https://h/docs"}, "https://h/docs", true},
        {{"https://h/docs"}, "https://h/docs/", false},
        {{"https://h/docs/"}, "https://h/docs/", true},
        // Scheme "*" reaches web URLs through the host and path alone.
        {{"*://example.com/*"}, "https://example.com/x", true},
        {{"*://example.com/*"}, "ftp://example.com/", true},
        {{"*://example.com/*"}, "myapp://example.com/", true},
        {{"*://example.com/*"}, "https://other.com/", false},
        {{"*://example.com/a b"}, "https://example.com/a%20b", true},
        // ... but the made-up URL has no port.
        {{"*://example.com:8080/*"}, "https://example.com:8080/", true},
        {{"*://example.com:8080/*"}, "https://example.com/", false},
        // Intents.
        {{"tel:*"}, "tel:+15551234", true},
        {{"tel:*"}, "TEL:+15551234", true},
        {{"tel:*"}, "sms:+15551234", false},
        {{"tel:*"}, "https://example.com/", false},
        // Mixed-case schemes in entries are permitted like lower-case ones.
        {{"MyApp://*"}, "myapp://open/x", true},
        {{"MyApp://*"}, "MYAPP://open/x", true},
        // The scheme grammar has no "+": the entry is read as a host and
        // admits nothing under its own scheme.
        {{"web+app://x"}, "web+app://x", false},
        // Everything.
        {{"*"}, "gopher://anything/at/all", true},
        {{"file://", "*", "tel:*"}, "foo:bar", true},
        // A userinfo part is not the host.
        {{"https://example.com/*"}, "https://example.com@evil.org/", false},
        {{"https://example.com/*"}, "not a url", false},
    };
    for (const auto& c : cases) {
        const LTNWhitelist list(c.entries);
        // The second argument switches off the rejection log, which these rows do not examine.
        EXPECT_EQ(list.URLIsAllowed(c.url, false), c.allowed) << c.url << " with " << ::testing::PrintToString(c.entries);
    }
}

// Each of these used to become an http and an https pattern with no tests at
// all, which admitted every web URL.
TEST(WhitelistTest, BrokenEntriesAreSkippedNotWidened) {
    const std::string entries[] = {"",       "://example.com", ":x",        ":8080",       "https://",
                                   "http:/", "/docs/*",        "*foo.com",  "https://*evil", "*://",
                                   "*:"};
    for (const std::string& entry : entries) {
        // A new capture for each entry keeps an earlier entry's message from satisfying the check
        // below.
        LogCapture log;
        const LTNWhitelist list({entry});
        // A null whitelist means that everything is allowed, while an empty one allows nothing.
        // Both conditions are therefore checked, and the pointer comes first.
        EXPECT_TRUE(list.whitelist() && list.whitelist()->empty()) << entry;
        EXPECT_FALSE(list.URLIsAllowed("https://evil.example/docs/x", false)) << entry;
        EXPECT_FALSE(list.URLIsAllowed("http://evil.example/", false)) << entry;
        EXPECT_TRUE(log.containsSubstring("ERROR whitelist entry ignored: entry='" + entry + "'")) << entry;
    }
    // Entries that need no host still stand.
    for (const std::string entry : {"app://", "file://", "content:", "tel:", "mailto:*"}) {
        LogCapture log;
        // One pattern and no log line show that the entry was accepted. Unlike http and https,
        // these schemes may stand without a host.
        EXPECT_EQ(LTNWhitelist({entry}).whitelist()->size(), 1u) << entry;
        EXPECT_TRUE(log.lines().empty()) << entry;
    }
}

TEST(WhitelistTest, SchemesAndLogging) {
    LTNWhitelist list({"app://", "MyApp://*"});
    EXPECT_EQ(*list.permittedSchemes(), (std::set<std::string>{"app", "myapp"}));
    // The web and ftp schemes are allowed although the set above does not hold them. This answers
    // for the scheme alone; the host is still judged by URLIsAllowed.
    for (const char* scheme : {"http", "https", "ftp", "ftps", "app", "myapp"}) EXPECT_TRUE(list.schemeIsAllowed(scheme));
    EXPECT_FALSE(list.schemeIsAllowed("tel"));

    {
        LogCapture log;
        // Logging is on by default, so this call writes the single line expected below, and the
        // next call, with false, must add none.
        EXPECT_FALSE(list.URLIsAllowed("tel:1"));
        EXPECT_FALSE(list.URLIsAllowed("https://example.com/a?b", false));
        EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR whitelist rejection: url='tel:1'"});
        EXPECT_EQ(list.errorStringForURL("x:y"), "ERROR whitelist rejection: url='x:y'");
    }
    {
        LogCapture log;
        list.addWhiteListEntry("*://example.com/*");
        // A scheme of "*" drops the set of permitted schemes, and a null set lets any scheme
        // through, so "tel" now passes. The whitelist itself still holds patterns until the "*"
        // entry below removes it.
        EXPECT_FALSE(list.permittedSchemes());
        EXPECT_TRUE(list.schemeIsAllowed("tel"));
        list.addWhiteListEntry("*");
        EXPECT_FALSE(list.whitelist());
        EXPECT_TRUE(list.URLIsAllowed("tel:1"));
        list.addWhiteListEntry("");  // no effect once everything is allowed
        // The comparison is exact: the wildcard-scheme entry logs nothing, "*" logs this line
        // once, and the empty entry is not reported as ignored because the list is already open.
        EXPECT_EQ(log.lines(), std::vector<std::string>{"Unlimited access to network resources"});
    }
}

}  // namespace
}  // namespace ltn
