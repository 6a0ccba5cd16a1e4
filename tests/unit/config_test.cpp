/*
 * Feeds short XML texts to the configuration parser and compares the settings, plugin map, startup
 * list, start page and error text it ends up with. The later tests fill a settings object directly
 * and check how its lookups convert what is stored. The boolean and float tests run from tables,
 * with a new settings object and log capture for each row, so no row sees what another stored or
 * logged.
 */
#include <gtest/gtest.h>

#include "bridge/LTNConfigParser.hpp"
#include "bridge/LTNSettings.hpp"
#include "platform/Log.hpp"

namespace ltn {
namespace {

LTNConfigParser parse(const std::string& xml) {
    LTNConfigParser parser;
    parseXmlText(xml, parser);
    return parser;
}

TEST(ConfigParser, ReadsPreferencesPluginsStartupAndStartPage) {
    const auto p = parse(R"(<widget>
        <preference name="Fullscreen" value="false"/>
        <preference name="FULLSCREEN" value="true"/>
        <preference name="Gone" value="x"/>
        <preference name="gone"/>
        <feature name="Device">
            <param name="ios-package" value="LTNDevice" onload="TRUE"/>
        </feature>
        <feature name="Storage">
            <param name="ios-package" value="NativeStorage"/>
            <param name="onload" value="True"/>
            <content src="inner.html"/>
        </feature>
        <feature name="Http">
            <param name="IOS-PACKAGE" value="LanthornHttpPlugin"/>
            <param name="onload" value="true"/>
        </feature>
        <feature name="Http"><param name="onload" value="true"/></feature>
        <param name="ios-package" value="Orphan"/>
        <feature><param name="ios-package" value="Nameless"/></feature>
        <Preference name="Ignored" value="1"/>
        <content src="first.html"/>
        <content src="main.html?x=1"/>
    </widget>)");
    // A later preference replaces an earlier one whose name differs only in case, so false
    // followed by true reads back as true. Naming a preference again without a value removes it,
    // as gone shows. Element names are matched by exact case, so Preference sets nothing.
    EXPECT_EQ(p.settings().lanthornSettingForKey("fullscreen"), Value("true"));
    EXPECT_EQ(p.settings().lanthornSettingForKey("FullScreen"), Value("true"));
    EXPECT_FALSE(p.settings().lanthornSettingForKey("gone"));
    EXPECT_FALSE(p.settings().lanthornSettingForKey("ignored"));
    // A parameter outside a feature and a feature without a name both leave no entry here.
    const std::map<std::string, std::string> expectedPlugins{
        {"device", "LTNDevice"}, {"storage", "NativeStorage"}, {"http", "LanthornHttpPlugin"}};
    EXPECT_EQ(p.pluginsDict(), expectedPlugins);
    // The onload attribute accepts TRUE, while the onload parameter of Storage, spelled True, does
    // not count. Http asks twice and is listed twice, so repeats are kept.
    EXPECT_EQ(p.startupPluginNames(), (std::vector<std::string>{"device", "http", "http"}));
    EXPECT_EQ(p.startPage(), "main.html?x=1");
    EXPECT_FALSE(p.parseErrorSeen());
}

TEST(ConfigParser, KeepsWhatWasReadBeforeAnError) {
    const auto p = parse(R"(<widget><preference name="a" value="1"/><feature name="X"><param name="ios-package" value="XClass"/></feature><oops></widget>)");
    EXPECT_TRUE(p.parseErrorSeen());
    EXPECT_EQ(p.settings().lanthornSettingForKey("a"), Value("1"));
    EXPECT_EQ(p.pluginsDict().at("x"), "XClass");
}

TEST(ConfigParser, ErrorsSayWhereTheyAre) {
    // Columns count from 1, as editors show them.
    const struct {
        const char* xml;
        const char* description;
    } cases[] = {
        {"<widget>\n  <preference name=\"a\" value=\"1\"/>\n  <oops></widget>", "mismatched tag at line 3, column 11"},
        {"<widget>\n<feature name=x/>\n</widget>", "not well-formed (invalid token) at line 2, column 15"},
        {"<widget>", "no element found at line 1, column 9"},
    };
    for (const auto& c : cases) {
        const auto p = parse(c.xml);
        EXPECT_TRUE(p.parseErrorSeen()) << c.xml;
        EXPECT_EQ(p.parseErrorDescription(), c.description) << c.xml;
    }
}

TEST(ConfigParser, IgnoresExternalEntities) {
    const auto p = parse(R"(<?xml version="1.0"?>
<!DOCTYPE widget [<!ENTITY xxe SYSTEM "file:///etc/hostname">]>
<widget><preference name="leak" value="&xxe;"/></widget>)");
    // Leaving the entity out may drop the setting or leave it empty. Both pass, but text read from
    // the file does not.
    const auto leak = p.settings().lanthornSettingForKey("leak");
    EXPECT_TRUE(!leak || *leak == Value(""));
}

TEST(Settings, BooleanLookup) {
    struct Case {
        std::optional<Value> stored;
        bool defaultValue;
        bool expected;
        bool logged;
    } cases[] = {
        {Value("true"), false, true, false}, {Value("TRUE"), false, true, false}, {Value("1"), false, true, false},
        {Value("False"), true, false, false}, {Value("0"), true, false, false},   {Value("YES"), false, false, false},
        {Value("YES"), true, true, false},   {Value(1), false, true, false},      {Value(0), true, false, false},
        {Value(2), true, true, false},       {Value(2), false, false, false},     {std::nullopt, true, true, true},
        {std::nullopt, false, false, true},  {Value::array(), true, true, false},
    };
    // Text that is no known boolean, numbers other than 0 and 1, and arrays give back the default:
    // YES yields true or false depending on the default alone. Only a key that was never stored is
    // logged.
    for (const auto& c : cases) {
        LTNSettings settings;
        if (c.stored) settings.setLanthornSetting(*c.stored, "SomeKey");
        LogCapture log;
        EXPECT_EQ(settings.lanthornBoolSettingForKey("SomeKey", c.defaultValue), c.expected)
            << (c.stored ? c.stored->dump() : "missing");
        EXPECT_EQ(log.lines().size(), c.logged ? 1u : 0u);
        if (c.logged) {
            EXPECT_EQ(log.lines()[0], std::string("The preference key \"SomeKey\" is not defined and will default to \"") +
                                          (c.defaultValue ? "TRUE" : "FALSE") + "\"");
        }
    }
}

TEST(Settings, FloatLookup) {
    struct Case {
        std::optional<Value> stored;
        double expected;
    } cases[] = {{Value("12abc"), 12},        {Value("abc"), 0},     {Value("0x10"), 0},
                 {Value(" -1.5e2"), -150},    {Value("0.1"), static_cast<double>(0.1f)},
                 {Value(250), 250},           {std::nullopt, 42}};
    // Leading digits count and the rest is dropped, so 12abc gives 12, while 0x10 stops at the x
    // and gives 0. Text passes through single precision, so 0.1 is expected as the widened float,
    // which differs from the double 0.1.
    for (const auto& c : cases) {
        LTNSettings settings;
        if (c.stored) settings.setLanthornSetting(*c.stored, "Delay");
        LogCapture log;
        EXPECT_EQ(settings.lanthornFloatSettingForKey("delay", 42), c.expected);
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST(Settings, NamesAreCaseInsensitiveIncludingUnicode) {
    LTNSettings settings;
    settings.setLanthornSetting("v", "ÉCRAN");
    EXPECT_EQ(settings.stringSettingForKey("écran"), "v");
    // Removing under a third spelling and finding the object empty shows that all three spellings
    // reach one entry.
    settings.removeSetting("Écran");
    EXPECT_TRUE(settings.empty());
}

}  // namespace
}  // namespace ltn
