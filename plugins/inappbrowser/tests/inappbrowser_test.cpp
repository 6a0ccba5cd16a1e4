/*
 * Checks the in-app browser's decisions as plain function calls, with no browser window opened. An
 * option string is parsed into fields, and its beforeload text is the kind of mode that the
 * navigation decision takes along with a wait flag. Separate groups cover the toolbar layout, the
 * scripts injected into a page and the answers read back from them, and which addresses may load
 * in the browser or go to the system. Most groups run a table of rows through one function and
 * print the row on failure, so a new case is usually one more row. The file-address rules need
 * real files and a symbolic link, which are made in a temporary folder.
 */
#include <gtest/gtest.h>

#include "plugins/inappbrowser/BeforeLoad.hpp"
#include "plugins/inappbrowser/BrowserToolbar.hpp"
#include "plugins/inappbrowser/BrowserURLRules.hpp"
#include "plugins/inappbrowser/InAppBrowserOptions.hpp"
#include "plugins/inappbrowser/InjectionScripts.hpp"
#include "plugins/inappbrowser/LTNWKInAppBrowser.hpp"
#include "plugins/inappbrowser/SafariViewController.hpp"
#include "support/TestSupport.hpp"

namespace ltn {
namespace {

TEST(InAppBrowserOptions, ParseTheLooselyTypedString) {
    using O = LTNInAppBrowserOptions;
    // The defaults matter to the checks below: location starts true, so finding it false later
    // proves that the text was read.
    const O defaults;
    EXPECT_TRUE(defaults.location);
    EXPECT_TRUE(defaults.toolbar);
    EXPECT_EQ(defaults.toolbarposition, "bottom");
    EXPECT_EQ(defaults.beforeload, "");

    O o = O::parseOptions("location=no,toolbar=yes,closebuttoncaption=Back");
    EXPECT_FALSE(o.location);
    EXPECT_TRUE(o.toolbar);
    EXPECT_EQ(o.closebuttoncaption, "Back") << "text keeps its case";

    // Keys match in any case, and so do yes and no, but a text value such as TOP is stored as
    // written. That is why toolbarAtTop() is false here although the option was recognised.
    o = O::parseOptions("LOCATION=NO,Hidden=1,clearcache=0,toolbarposition=TOP");
    EXPECT_FALSE(o.location) << "keys and yes/no are read lower-cased";
    EXPECT_TRUE(o.hidden) << "a number counts as its truth value";
    EXPECT_FALSE(o.clearcache);
    EXPECT_EQ(o.toolbarposition, "TOP");
    EXPECT_FALSE(o.toolbarAtTop()) << "only \"top\" puts the toolbar at the top";

    // Each parse starts again from the defaults: hidden was true after the previous string and
    // must be false here. The valid hidespinner=yes stands last, after an empty key, an unknown
    // key and an empty piece, to show that none of them stops the parsing.
    o = O::parseOptions("location =no,toolbar,hidden=yes=no,=yes,bogus=1,,hidespinner=yes");
    EXPECT_TRUE(o.location) << "a key with a blank is unknown";
    EXPECT_TRUE(o.toolbar) << "a piece without a value is ignored";
    EXPECT_FALSE(o.hidden) << "a piece with two '=' is ignored";
    EXPECT_TRUE(o.hidespinner);

    // Text options must not pass through a number on the way: 1.50 would come back as 1.5 and lose
    // its last digit.
    o = O::parseOptions("closebuttoncaption=10,presentationstyle=1.50,closebuttoncolor=#FF0000");
    EXPECT_EQ(o.closebuttoncaption, "10") << "a number given to a text option keeps its text";
    EXPECT_EQ(o.presentationstyle, "1.50");
    EXPECT_EQ(o.closebuttoncolor, "#FF0000");

    // beforeload is text that also accepts switch values: yes and 1 both become "yes", no and 0
    // become the empty mode that means off, and other words pass through with their case
    // unchanged.
    struct Case {
        const char* text;
        const char* mode;
    } modes[] = {{"beforeload=yes", "yes"}, {"beforeload=get", "get"}, {"beforeload=POST", "POST"},
                 {"beforeload=1", "yes"},   {"beforeload=no", ""},     {"beforeload=0", ""},
                 {"beforeload=other", "other"}, {"", ""}};
    for (const Case& c : modes) EXPECT_EQ(O::parseOptions(c.text).beforeload, c.mode) << c.text;
}

// The wait flag is state that the caller carries from one decision to the next. With mode "yes"
// and wait true, a top-level load is held and reported. With wait false the same load passes, and
// nextWait comes back true, so the pass is good for one navigation and the following one is held
// again.
TEST(BeforeLoad, HoldsOnlyTopLevelNavigationsOfItsMode) {
    struct Case {
        const char* what;
        std::string mode;
        BrowserNavigation nav;
        bool wait;
        // The last four values of a row are the expected results, in this order; the bool before
        // them is the wait flag passed in.
        bool beforeload, postError, allow, nextWait;
    } cases[] = {
        {"off", "", {"http://a/", "GET", true}, false, false, false, true, false},
        {"yes holds", "yes", {"http://a/", "POST", true}, true, true, false, false, true},
        {"yes after loadAfterBeforeload", "yes", {"http://a/", "GET", true}, false, false, false, true, true},
        {"get holds GET", "get", {"http://a/", "GET", true}, true, true, false, false, true},
        {"get lets POST through", "get", {"http://a/", "POST", true}, true, false, false, true, true},
        {"a frame is never held (get)", "get", {"http://a/f", "GET", false}, true, false, false, true, true},
        {"a frame is never held (yes)", "yes", {"http://a/f", "GET", false}, true, false, false, true, true},
        {"post reports and goes on", "post", {"http://a/", "POST", true}, true, false, true, true, true},
        {"post: frames say nothing", "post", {"http://a/f", "GET", false}, true, false, false, true, true},
        {"other text holds nothing", "other", {"http://a/", "GET", true}, true, false, false, true, true},
    };
    for (const Case& c : cases) {
        const BeforeLoadDecision d = decideBeforeLoad(c.mode, c.nav, c.wait);
        EXPECT_EQ(d.sendBeforeload, c.beforeload) << c.what;
        EXPECT_EQ(d.sendPostError, c.postError) << c.what;
        EXPECT_EQ(d.allow, c.allow) << c.what;
        EXPECT_EQ(d.nextWaitForBeforeload, c.nextWait) << c.what;
        // No row uses a store address or a new window, so handing over to the system must stay off
        // whatever the mode.
        EXPECT_FALSE(d.openInSystem) << c.what;
    }
    // With an empty mode and no wait an ordinary address would be allowed, as in the "off" row, so
    // the refusal here comes from the scheme alone. The second address shows that the scheme
    // matches in any case.
    for (const char* url : {"itms-apps://x/1", "ITMS-APPSS://x/1"}) {
        const BeforeLoadDecision d = decideBeforeLoad("", {url, "GET", true}, false);
        EXPECT_TRUE(d.openInSystem) << url;
        EXPECT_FALSE(d.allow) << url;
    }
    // The same navigation as the "off" row plus a fourth field set to true. It is refused as it
    // stands and flagged to be loaded in place instead.
    const BeforeLoadDecision newWindow = decideBeforeLoad("", {"http://a/", "GET", true, true}, false);
    EXPECT_TRUE(newWindow.loadInPlace);
    EXPECT_FALSE(newWindow.allow);
}

TEST(BrowserToolbar, OrderAndColours) {
    using I = ToolbarItem;
    // The first flag removes Back and Forward together with the fixed space between them; the
    // second moves Close from the front to the end, with the flexible space on its inner side.
    EXPECT_EQ(toolbarItems(false, false), (std::vector{I::Close, I::FlexibleSpace, I::Back, I::FixedSpace, I::Forward}));
    EXPECT_EQ(toolbarItems(false, true), (std::vector{I::Back, I::FixedSpace, I::Forward, I::FlexibleSpace, I::Close}));
    EXPECT_EQ(toolbarItems(true, false), (std::vector{I::Close, I::FlexibleSpace}));
    EXPECT_EQ(toolbarItems(true, true), (std::vector{I::FlexibleSpace, I::Close}));
    // The index must agree with the lists above for the same flags: Close is the fifth of five
    // items for (false, true), hence 4, and the second of two for (true, true), hence 1.
    EXPECT_EQ(closeButtonIndex(false, false), 0u);
    EXPECT_EQ(closeButtonIndex(false, true), 4u);
    EXPECT_EQ(closeButtonIndex(true, true), 1u);

    EXPECT_EQ(colorFromHexString("#ff0000"), (RgbColor{255, 0, 0}));
    // Each pair of hex digits is one channel: 3C is 60, 88 is 136 and E6 is 230.
    EXPECT_EQ(colorFromHexString("#3C88E6"), (RgbColor{60, 136, 230}));
    // The digits read form one number whose lowest byte is blue. Here reading stops at z with
    // 0x12, so red and green stay 0 and blue is 18.
    EXPECT_EQ(colorFromHexString("#12zz"), (RgbColor{0, 0, 0x12})) << "read as far as it goes";
    EXPECT_EQ(colorFromHexString("red"), (RgbColor{0, 0, 0xed})) << "the first character is skipped, whatever it is";
    EXPECT_EQ(colorFromHexString("#zz"), (RgbColor{0, 0, 0}));
    EXPECT_EQ(colorFromHexString(""), (RgbColor{0, 0, 0}));
}

TEST(InjectionScripts, SourcesStayLiteralsAndAnswersMustBeArrays) {
    const std::string tricky = "a'b\"c\\d\ne\u2028f\u00e9";
    const std::string wrapped = injectionWithoutAnswer(InjectionKind::StyleCode, tricky);
    // The expected text calls jsStringLiteral itself, so this line checks the wrapper around the
    // literal. The two searches that follow check the escaping without relying on that function.
    EXPECT_EQ(wrapped, "(function(d) { var c = d.createElement('style'); c.innerHTML = " + jsStringLiteral(tricky) +
                           "; d.body.appendChild(c); })(document)");
    EXPECT_EQ(wrapped.find('\n'), std::string::npos) << "a newline cannot end the literal";
    EXPECT_EQ(wrapped.find("\u2028"), std::string::npos);
    EXPECT_EQ(injectionWithoutAnswer(InjectionKind::ScriptCode, "1+1"), "1+1");
    // Calling eval through (0, eval) makes it indirect, so the code runs in the page's global
    // scope. The array around the result keeps the JSON text an array for any value: 1+1 gives
    // "[2]", the first row of the table below.
    EXPECT_EQ(scriptCodeWithAnswer("1+1"), "JSON.stringify([(0, eval)(\"1+1\")])");

    struct Case {
        std::optional<std::string> text;
        LTNCommandStatus status;
        Value message;
    } cases[] = {
        {"[2]", LTNCommandStatus::Ok, Value::array({2})},
        {"[null]", LTNCommandStatus::Ok, Value::array({nullptr})},
        {"{\"a\":1}", LTNCommandStatus::JsonError, nullptr},
        {"not json", LTNCommandStatus::JsonError, nullptr},
        {std::nullopt, LTNCommandStatus::JsonError, nullptr},
    };
    for (const Case& c : cases) {
        // A result that is valid JSON but not an array fails just like broken text or no text at
        // all, and the message is then null.
        const InjectionAnswer a = answerFromResultText(c.text);
        EXPECT_EQ(a.status, c.status) << c.text.value_or("(none)");
        EXPECT_EQ(a.message, c.message) << c.text.value_or("(none)");
    }
}

TEST(InAppBrowserMessages, OnlyJsonTextBecomesAMessageEvent) {
    // The argument is a string value holding JSON text, and the result is the parsed value, not
    // the string.
    EXPECT_EQ(LTNWKInAppBrowser::messageEventData(Value("{\"a\":1}")), (Value{{"a", 1}}));
    EXPECT_EQ(LTNWKInAppBrowser::messageEventData(Value("[1,\"x\"]")), Value::array({1, "x"}));
    EXPECT_EQ(LTNWKInAppBrowser::messageEventData(Value("plain words")), std::nullopt);
    EXPECT_EQ(LTNWKInAppBrowser::messageEventData(Value{{"id", "InAppBrowser1"}, {"d", "[1]"}}), std::nullopt)
        << "an object could only be a forged injection answer";
    EXPECT_EQ(LTNWKInAppBrowser::messageEventData(Value(12)), std::nullopt);
}

// A prefix test would not do: httpx and http-foo both begin with http and must be refused, while
// upper-case HTTP must pass. The scheme is judged before the rest, so "http:" gets past it and
// fails as a bad url.
TEST(SafariViewController, AcceptsOnlyHttpAndHttpsByTheParsedScheme) {
    struct Case {
        Value url;
        std::optional<std::string> problem;
    } cases[] = {
        {nullptr, "url can't be empty"},
        {"", "url can't be empty"},
        {12, "url can't be empty"},
        {"ftp://example.org/", "url must start with http or https"},
        {"httpx://example.org/", "url must start with http or https"},
        {"http-foo:bar", "url must start with http or https"},
        {"http://[::1/", "bad url"},
        {"http:", "bad url"},
        {"https://example.org/a?b#c", std::nullopt},
        {"HTTP://EXAMPLE.ORG/", std::nullopt},
        {"http://127.0.0.1:8080/", std::nullopt},
    };
    for (const Case& c : cases) {
        // The null row becomes a null pointer, which stands for an argument that was not given,
        // rather than a pointer to a null value.
        const Value* url = c.url.is_null() ? nullptr : &c.url;
        EXPECT_EQ(SafariViewController::urlProblem(url), c.problem) << c.url.dump();
    }
}

TEST(BrowserURLRules, TheBrowserLoadsTheWebAndOnlyAdmittedFilesInsideTheRoots) {
    test::TempDir dir;
    const auto page = dir.write("www/page.html", "<p>own");
    const auto note = dir.write("Documents/note.html", "<p>note");
    const auto secret = dir.write("secret.txt", "secret");
    // The link's own path lies under Documents and passes the navigation list below, but its
    // target is outside both roots. Refusing it therefore depends on where the link leads.
    std::filesystem::create_symlink(secret, dir.path() / "Documents/link.txt");
    const std::string www = "file://" + (dir.path() / "www").string();
    const std::string docs = "file://" + (dir.path() / "Documents").string();
    // The navigation list names the two folders, with or without the host.
    BrowserRoots roots{{dir.path() / "www", dir.path() / "Documents"}, [&](std::string url) {
                           if (url.rfind("file://localhost/", 0) == 0) url.erase(7, 9);
                           return url.rfind(www, 0) == 0 || url.rfind(docs, 0) == 0;
                       }};
    const struct {
        std::string url;
        // about:srcdoc is the address that needs this flag: it loads in a frame and is refused at
        // top level.
        bool topLevel;
        bool loads;
    } cases[] = {
        {"https://example.org/", true, true},
        {"HTTP://example.org/", true, true},
        {"about:blank", true, true},
        {"about:srcdoc", false, true},
        {"about:srcdoc", true, false},
        {"file://" + page.string(), true, true},
        {"file://localhost" + page.string(), true, true},
        {"file://" + note.string(), false, true},
        {www + "/", true, false},                          // a folder: its listing
        {www + "/missing.html", true, false},
        {docs + "/link.txt", true, false},                  // a link out of the root
        {"file://" + secret.string(), true, false},         // not admitted, outside the roots
        {"file:///etc/passwd", true, false},
        {"file:///etc/", true, false},
        {"FILE:///etc/passwd", true, false},
        {"file://evil.example" + page.string(), true, false},
        {"data:text/html,<p>x", true, false},
        {"data:text/html,<p>x", false, false},
        {"javascript:1", true, false},
        {"blob:https://example.org/1", true, false},
        {"ftp://example.org/", true, false},
        {"app://localhost/index.html", true, false},
        {"", true, false},
    };
    for (const auto& c : cases) EXPECT_EQ(browserMayLoad(c.url, c.topLevel, roots), c.loads) << c.url;
    // Without the navigation list's word, not even the application's own file.
    BrowserRoots unlisted{roots.roots, [](const std::string&) { return false; }};
    EXPECT_FALSE(browserMayLoad("file://" + page.string(), true, unlisted));
}

TEST(BrowserURLRules, TheSystemGetsWebMailPhoneAndTheApplicationsOwnSchemes) {
    const std::vector<std::string> declared{"myapp"};
    const std::pair<const char*, bool> cases[] = {
        {"https://example.org/", true},   {"http://example.org/", true},  {"mailto:a@example.org", true},
        {"tel:+123", true},               {"sms:+123", true},             {"MAILTO:a@example.org", true},
        {"myapp://item/1", true},         {"MyApp:x", true},              {"file:///etc/hostname", false},
        {"FILE:///etc/shadow", false},    {"File:/etc/shadow", false},    {"javascript:alert(1)", false},
        {"data:text/html,x", false},      {"other-app://x", false},       {"ftp://example.org/", false},
        {"/etc/hostname", false},         {"", false},                    {"itms-apps://x", false},
    };
    for (const auto& [url, opens] : cases) EXPECT_EQ(systemMayOpen(url, declared), opens) << url;
}

}  // namespace
}  // namespace ltn
