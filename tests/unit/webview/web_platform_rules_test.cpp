#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include "bridge/LTNSettings.hpp"
#include "webview/WebPlatformRules.hpp"

namespace ltn {
namespace {

TEST(WebPlatformRules, CrossOriginIsolationOnlyWhenAsked) {
    LTNSettings prefs;
    EXPECT_FALSE(crossOriginIsolatedPreference(prefs));
    prefs.setLanthornSetting("true", "CrossOriginIsolated");
    EXPECT_TRUE(crossOriginIsolatedPreference(prefs));
    prefs.setLanthornSetting("false", "crossoriginisolated");
    EXPECT_FALSE(crossOriginIsolatedPreference(prefs));
}

TEST(WebPlatformRules, OnlyThePagesOwnBlobsAndDataAreMadeByIt) {
    const std::string app = "app://localhost";
    EXPECT_TRUE(isPageMadeURL("data:text/plain,hi", app));
    EXPECT_TRUE(isPageMadeURL("DATA:text/plain,hi", app));
    EXPECT_TRUE(isPageMadeURL("blob:app://localhost/3f2a", app));
    EXPECT_FALSE(isPageMadeURL("blob:https://example.org/3f2a", app));
    EXPECT_FALSE(isPageMadeURL("blob:app://localhost.evil/3f2a", app));
    EXPECT_FALSE(isPageMadeURL("https://example.org/data:", app));
    // Pages loaded from files have no origin of their own to match.
    EXPECT_FALSE(isPageMadeURL("blob:null/3f2a", ""));
}

TEST(WebPlatformRules, SpellCheckingLanguagesComeFromTheLocale) {
    EXPECT_EQ(spellCheckingLanguages({"de_DE.UTF-8@euro", "de_DE.UTF-8", "de_DE", "de", "C"}),
              (std::vector<std::string>{"de_DE", "de"}));
    EXPECT_EQ(spellCheckingLanguages({"C.UTF-8", "C", "POSIX"}), std::vector<std::string>{});
    EXPECT_EQ(spellCheckingLanguages({"fr_CA", "en_GB"}), (std::vector<std::string>{"fr_CA", "en_GB"}));
}

TEST(WebPlatformRules, TheContextMenuKeepsEditingActions) {
    const ContextMenuEntry sep{WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION, true};
    const std::vector<ContextMenuEntry> menu = {
        {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, false},
        {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, false},
        sep,
        {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, false},
        sep,
        sep,
        {WEBKIT_CONTEXT_MENU_ACTION_CUT, false},
        {WEBKIT_CONTEXT_MENU_ACTION_COPY, false},
        {WEBKIT_CONTEXT_MENU_ACTION_PASTE, false},
        {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW, false},
        {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, false},
        sep,
        {WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT, false},
    };
    using B = std::vector<bool>;
    // Outside developer mode: no navigation, no leading, double or trailing separator.
    EXPECT_EQ(keptContextMenuEntries(menu, false, false),
              (B{false, false, false, true, true, false, true, true, true, false, false, false, false}));
    // The inspector only when inspection is allowed.
    EXPECT_EQ(keptContextMenuEntries(menu, false, true),
              (B{false, false, false, true, true, false, true, true, true, false, false, true, true}));
    // Developer mode keeps the page's whole menu.
    EXPECT_EQ(keptContextMenuEntries(menu, true, true),
              (B{true, true, true, true, true, false, true, true, true, true, true, true, true}));
    // A menu of navigation alone becomes empty.
    EXPECT_EQ(keptContextMenuEntries({{WEBKIT_CONTEXT_MENU_ACTION_RELOAD, false}, sep}, false, false), (B{false, false}));
}

// The statement goes first, but after what must stay first: a byte-order
// mark, a hashbang, comments and the directive prologue. Unclear heads get
// nothing rather than a guess.
TEST(WebPlatformRules, ScriptStatementGoesAfterDirectivesOnTheSameLine) {
    const struct {
        const char* head;
        bool whole;
        std::optional<std::size_t> at;
    } cases[] = {
        {"postMessage(1);", true, 0},
        {"'use strict';\nfoo();", true, 14},
        {"\"use strict\";\nfoo();", true, 14},
        {"'use strict'\ninit();", true, 13},  // the line break ends the directive
        {"\xEF\xBB\xBF// header\n/* more\n*/ 'use strict'; 'use asm';x()", true, 48},
        {"#!/usr/bin/env node\nfoo()", true, 20},
        {"'abc'.length", true, 0},            // an expression, not a directive
        {"'use strict'\n+ 1", true, 0},      // goes on: not a directive
        {"'use strict'\n in x", true, 0},
        {"import a from './a.mjs';", true, 0},
        {"", true, 0},
        {"// only a comment", true, std::nullopt},   // never ends its line within the head
        {"/* open", false, std::nullopt},
        {"'use strict", false, std::nullopt},
        {"'use strict'", false, std::nullopt},       // the rest decides
        {"'use strict'", true, 12},
        {"'broken\n'", true, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(scriptStatementInsertionPoint(c.head, c.whole), c.at) << c.head;
}

}  // namespace
}  // namespace ltn
