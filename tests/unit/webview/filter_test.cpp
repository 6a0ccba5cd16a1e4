/*
 * Checks the filter that decides whether a URL loads in the web view, goes to the desktop or is
 * refused. A decision takes two steps: filterUrl compares the URL with the navigation and intent
 * lists, then shouldOverrideLoadWithRequest combines that value with the navigation type to load,
 * open or log. The first tests drive these steps directly with a table. The plugin tests then fill
 * the lists from config text through a test app, while a recording opener and a log capture show
 * the side effects.
 */
#include <gtest/gtest.h>

#include "platform/Log.hpp"
#include "platform/SystemOpener.hpp"
#include "support/TestSupport.hpp"
#include "webview/LTNIntentAndNavigationFilter.hpp"

namespace ltn {
namespace {
using namespace test;
using Filter = LTNIntentAndNavigationFilter;
using T = LTNNavigationType;
using V = LTNFilterValue;

// Stores the URLs in order instead of launching anything, so a test can check both what was opened
// and that nothing else was.
class RecordingOpener : public SystemOpener {
public:
    void openURL(const std::string& url) override { opened.push_back(url); }
    std::vector<std::string> opened;
};

// Records what would be handed to the desktop while alive.
struct OpenerScope {
    // Declared before scope, which refers to it: on destruction the scope ends first, so the
    // installed opener is never a dead object.
    RecordingOpener opener;
    ScopedSystemOpener scope{opener};
};

// The log line for a URL that the navigation list does not admit, with the level in front as
// LogCapture shows it.
std::string internal(const std::string& url) {
    return "ERROR Internal navigation rejected - <allow-navigation> not set for url='" + url + "'";
}
// The second line, expected in addition to the internal one only when the user tapped a link.
std::string external(const std::string& url) {
    return "ERROR External navigation rejected - <allow-intent> not set for url='" + url + "'";
}

// By default the main document is the URL itself, which marks a top-level load. Passing another
// URL turns the request into a load inside a frame.
LTNNavigationRequest request(const std::string& url, std::optional<std::string> mainDocumentURL = std::nullopt) {
    LTNNavigationRequest r;
    r.url = url;
    r.mainDocumentURL = mainDocumentURL ? mainDocumentURL : std::optional<std::string>(url);
    return r;
}

TEST(FilterDecisionTest, ListsDecideLoadOpenOrRefuse) {
    const std::vector<std::string> defaults = {"file://", "app://"};
    struct Case {
        std::string name;
        std::vector<std::string> navigations, intents;
        std::string url;
        T type;
        std::optional<std::string> mainDocumentURL;  // nothing: the URL itself
        // The outcome of the lists alone, before the navigation type plays a part.
        V value;
        // True means that the web view loads the URL. An intent gives false whether or not it is
        // opened.
        bool load;
        // An intent is opened for a tapped link or a top-level script load. The same tel URL in a
        // frame, from a form or on reload is neither loaded nor opened, and nothing is logged.
        bool opened;
        // The complete log in order, so an unexpected extra line fails the case too.
        std::vector<std::string> log;
    } cases[] = {
        {"default file", defaults, {}, "file:///app/www/index.html", T::Other, {}, V::Navigation, true, false, {}},
        {"default scheme", defaults, {}, "app://localhost/index.html", T::LinkActivated, {}, V::Navigation, true, false, {}},
        {"https tapped", defaults, {}, "https://example.com/", T::LinkActivated, {}, V::Rejected, false, false,
         {internal("https://example.com/"), external("https://example.com/")}},
        {"https by script", defaults, {}, "https://example.com/", T::Other, {}, V::Rejected, false, false,
         {internal("https://example.com/")}},
        {"https form", defaults, {}, "https://example.com/", T::FormSubmitted, {}, V::Rejected, false, false,
         {internal("https://example.com/")}},
        {"tel tapped", defaults, {"tel:*"}, "tel:+15551234", T::LinkActivated, {}, V::Intent, false, true, {}},
        {"tel top-level script", defaults, {"tel:*"}, "tel:+15551234", T::Other, {}, V::Intent, false, true, {}},
        {"tel into a frame", defaults, {"tel:*"}, "tel:+15551234", T::Other, "app://localhost/index.html", V::Intent,
         false, false, {}},
        {"tel form", defaults, {"tel:*"}, "tel:+15551234", T::FormSubmitted, {}, V::Intent, false, false, {}},
        {"tel reload", defaults, {"tel:*"}, "tel:+15551234", T::Reload, {}, V::Intent, false, false, {}},
        {"navigation wins", {"https://example.com/*"}, {"*"}, "https://example.com/a", T::LinkActivated, {},
         V::Navigation, true, false, {}},
        {"navigation star", {"*"}, {}, "gopher://x/y", T::LinkActivated, {}, V::Navigation, true, false, {}},
        {"intent star", defaults, {"*"}, "https://example.com/", T::LinkActivated, {}, V::Intent, false, true, {}},
        {"sub-domains over https", {"https://*.example.com/*"}, {}, "https://a.example.com/x", T::LinkActivated, {},
         V::Navigation, true, false, {}},
        {"not over http", {"https://*.example.com/*"}, {}, "http://a.example.com/x", T::Other, {}, V::Rejected, false,
         false, {internal("http://a.example.com/x")}},
        // Local files never go to the desktop's handler, whatever the list says.
        {"file intent", {}, {"*"}, "file:///etc/passwd", T::LinkActivated, {}, V::Intent, false, false,
         {"ERROR External navigation rejected - local files are not handed to the system: url='file:///etc/passwd'"}},
        {"FILE intent", {}, {"file://"}, "FILE:///bin/sh", T::LinkActivated, {}, V::Intent, false, false,
         {"ERROR External navigation rejected - local files are not handed to the system: url='FILE:///bin/sh'"}},
        {"unparsable intent", {}, {"*"}, " file:///bin/sh", T::LinkActivated, {}, V::Intent, false, false,
         {"ERROR External navigation rejected - local files are not handed to the system: url=' file:///bin/sh'"}},
        // Broken entries refuse instead of admitting the whole web.
        {"empty entries", {"", "://example.com", ":x"}, {""}, "https://evil.example/", T::LinkActivated, {},
         V::Rejected, false, false, {internal("https://evil.example/"), external("https://evil.example/")}},
    };
    for (const auto& c : cases) {
        // Built before the log capture starts, so anything logged about broken entries stays out
        // of the expected lines.
        const LTNWhitelist navigations(c.navigations), intents(c.intents);
        // Made anew for each case, so that one case's opened URLs do not show up in the next.
        OpenerScope opener;
        LogCapture log;
        const LTNNavigationRequest r = request(c.url, c.mainDocumentURL);
        // The intent list comes first here, the reverse of the table's order. Both have the same
        // type, so a swap would compile and turn the answers round.
        const V value = Filter::filterUrl(c.url, intents, navigations);
        EXPECT_EQ(value, c.value) << c.name;
        EXPECT_EQ(Filter::shouldOverrideLoadWithRequest(r, c.type, value), c.load) << c.name;
        EXPECT_EQ(opener.opener.opened, c.opened ? std::vector<std::string>{c.url} : std::vector<std::string>{})
            << c.name;
        EXPECT_EQ(log.lines(), c.log) << c.name;
    }
}

TEST(FilterDecisionTest, OpenOnlyTappedLinksAndTopLevelScriptLoads) {
    LTNNavigationRequest noMainDocument;
    noMainDocument.url = "tel:1";
    // Without a main document a script's load cannot be shown to be top-level, so it is not
    // opened; a tapped link does not need that proof.
    EXPECT_FALSE(Filter::shouldOpenURLRequest(noMainDocument, T::Other));
    EXPECT_TRUE(Filter::shouldOpenURLRequest(noMainDocument, T::LinkActivated));
    // Here the main document equals the URL, so it is the navigation type alone that refuses.
    for (T type : {T::FormSubmitted, T::BackForward, T::Reload, T::FormResubmitted})
        EXPECT_FALSE(Filter::shouldOpenURLRequest(request("tel:1"), type));
}

// The text starts right after the opening delimiter because an XML declaration must be the very
// first thing in a document. Two entries are faulty in different ways: one has no href, the other
// an empty one.
constexpr const char* kConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<widget id="org.lanthorn.filtertest">
    <feature name="IntentAndNavigationFilter">
        <param name="ios-package" value="LTNIntentAndNavigationFilter"/>
    </feature>
    <allow-navigation href="https://*.example.com/*"/>
    <allow-navigation/>
    <allow-navigation href=""/>
    <allow-intent href="tel:*"/>
    <allow-intent href="mailto:*"/>
</widget>)";

class FilterPluginTest : public ::testing::Test {
protected:
    // Starts an app from the config text and returns a filter registered with its controller. The
    // filter is made by hand, after the scheme is set, because registration initialises it and the
    // scheme becomes one of its default entries.
    std::shared_ptr<Filter> startFilter(const std::string& config, std::optional<std::string> scheme = "app") {
        app = std::make_unique<TestApp>(config);
        app->factory.add<LTNIntentAndNavigationFilter>();
        app->start(false);
        app->controller->loadSettings();
        app->controller->setAppScheme(std::move(scheme));
        auto filter = std::make_shared<Filter>(nullptr);
        app->controller->registerPluginWithClassName(filter, "LTNIntentAndNavigationFilter");
        return filter;
    }
    // Acts as a top-level request, tapped unless a type is given. It goes through the plugin's own
    // lists and can open URLs or write to the log.
    std::optional<bool> decide(Filter& filter, const std::string& url, T type = T::LinkActivated) {
        return filter.shouldOverrideLoadWithRequest(request(url), type);
    }

    std::unique_ptr<TestApp> app;
    // Lives as long as the test, so opened URLs add up over several decide() calls.
    OpenerScope opener;
};

TEST_F(FilterPluginTest, ReadsBothListsFromConfig) {
    LogCapture log;
    auto filter = startFilter(kConfig);
    // The defaults come first, then the entries in config order. The entry without href is
    // dropped, while the empty one stays in this list and is only skipped, with a log line, when
    // the whitelist is built.
    EXPECT_EQ(filter->allowNavigations(), (std::vector<std::string>{"file://", "app://", "https://*.example.com/*", ""}));
    EXPECT_EQ(filter->allowIntents(), (std::vector<std::string>{"tel:*", "mailto:*"}));
    EXPECT_TRUE(log.contains("ERROR <allow-navigation> without href ignored"));
    EXPECT_TRUE(log.contains("ERROR whitelist entry ignored: entry='' (unreadable)"));

    EXPECT_EQ(decide(*filter, "app://localhost/index.html"), true);
    EXPECT_EQ(decide(*filter, "https://www.example.com/a"), true);
    // False with an opened URL is the intent outcome: the web view does not load it, the desktop
    // gets it.
    EXPECT_EQ(decide(*filter, "mailto:a@b.c"), false);
    EXPECT_EQ(decide(*filter, "https://evil.example/"), false);
    EXPECT_EQ(opener.opener.opened, std::vector<std::string>{"mailto:a@b.c"});
    EXPECT_TRUE(log.contains(internal("https://evil.example/")));
    EXPECT_TRUE(log.contains(external("https://evil.example/")));

    // The query the engine uses for message senders: no logging, no opening.
    log.clear();
    // The pattern *.example.com also covers the bare domain.
    EXPECT_TRUE(filter->allowsNavigation("https://example.com/"));
    EXPECT_TRUE(filter->allowsNavigation("app://localhost/"));
    EXPECT_FALSE(filter->allowsNavigation("tel:1"));
    EXPECT_FALSE(filter->allowsNavigation("https://evil.example/"));
    EXPECT_EQ(filter->navigationAllowed("https://example.com/"), true);
    EXPECT_EQ(filter->navigationAllowed("tel:1"), false);
    EXPECT_TRUE(log.lines().empty());
    // Still the one mailto URL from before; the queries added none.
    EXPECT_EQ(opener.opener.opened.size(), 1u);
}

TEST_F(FilterPluginTest, RegisteredUnderItsClassName) {
    app = std::make_unique<TestApp>(kConfig);
    app->factory.add<LTNIntentAndNavigationFilter>();
    app->start(false);
    app->controller->loadSettings();
    // The lookup uses the feature name from the config, and the ios-package parameter leads from
    // it to the registered class.
    auto filter = std::dynamic_pointer_cast<Filter>(app->controller->getCommandInstance("IntentAndNavigationFilter"));
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->className(), "LTNIntentAndNavigationFilter");
    EXPECT_TRUE(filter->allowsNavigation("https://example.com/"));
    EXPECT_FALSE(filter->allowsNavigation("app://localhost/"));  // no app scheme here
}

// Compiling only at the end of the document would leave a broken file with
// no lists at all; what was read before the error must still count.
TEST_F(FilterPluginTest, BrokenConfigKeepsWhatWasReadAndStaysClosed) {
    auto filter = startFilter(R"(<widget>
        <allow-navigation href="https://ok.example/*"/>
        <allow-intent href="tel:*"/>
        <unclosed>)");
    // Both defaults and the entry read before the unclosed element are present.
    EXPECT_EQ(filter->allowNavigations(), (std::vector<std::string>{"file://", "app://", "https://ok.example/*"}));
    EXPECT_EQ(decide(*filter, "https://ok.example/page"), true);
    EXPECT_EQ(decide(*filter, "file:///app/www/index.html"), true);
    // The intent read before the error works as well: the URL is not loaded but handed to the
    // opener, as the next check shows.
    EXPECT_EQ(decide(*filter, "tel:1"), false);
    EXPECT_EQ(opener.opener.opened, std::vector<std::string>{"tel:1"});
    EXPECT_EQ(decide(*filter, "https://evil.example/"), false);
}

TEST_F(FilterPluginTest, MissingConfigLeavesOnlyTheDefaults) {
    // An empty config adds no entries, so only the file and app schemes remain.
    auto filter = startFilter("", "App");
    EXPECT_EQ(filter->allowNavigations(), (std::vector<std::string>{"file://", "App://"}));
    EXPECT_EQ(decide(*filter, "file:///x/index.html", T::Other), true);
    EXPECT_EQ(decide(*filter, "app://localhost/index.html", T::Other), true);
    EXPECT_EQ(decide(*filter, "https://example.com/"), false);
    // There is no default intent, so even a tapped tel link is refused and nothing reaches the
    // opener.
    EXPECT_EQ(decide(*filter, "tel:1"), false);
    EXPECT_TRUE(opener.opener.opened.empty());
}

TEST_F(FilterPluginTest, UninitialisedFilterRefusesEverything) {
    // Never registered with a controller, so its lists were never filled. Even a file URL, which a
    // started filter admits by default, is rejected.
    Filter filter(nullptr);
    EXPECT_EQ(filter.filterUrl("file:///x"), V::Rejected);
    EXPECT_FALSE(filter.allowsNavigation("file:///x"));
}

}  // namespace
}  // namespace ltn
