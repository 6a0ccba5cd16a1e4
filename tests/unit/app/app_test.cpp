/*
 * Checks the pieces that start, create and package an application: remembered ids, command line
 * parsing, the order of lifecycle notifications, the scaffold of a new application and the Debian
 * bundle. Where many inputs share one rule, the test walks a table of inputs and expected results.
 * The tests that touch disk build small application folders, run the real functions on them and
 * read back what was returned or written. Apart from the identity test, which uses a TempDir, they
 * name their folder after the process id and remove it before and after use.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "app/AppScaffold.hpp"
#include "app/CommandLine.hpp"
#include "app/DebianBundle.hpp"
#include "app/IdentityHistory.hpp"
#include "app/LifecycleStateMachine.hpp"
#include "bridge/LTNNotificationNames.hpp"
#include "platform/AppBundle.hpp"
#include "platform/BundleFacts.hpp"
#include "platform/UserDefaults.hpp"
#include "support/TestSupport.hpp"

namespace ltn {
namespace {

// A folder's id is told once when it changes, and never on a folder's first run.
TEST(IdentityHistory, AChangedIdIsToldOnce) {
    test::TempDir dir;
    UserDefaults history(dir.path() / "identities.sqlite");
    // The rows share one history, so their order matters: what a row expects depends on the ids
    // stored by the rows before it. The third row spells the folder as "/apps/notes/./" and still
    // gets the earlier id back, so paths are compared after normalising. The fifth uses an id
    // already known for another folder and hears nothing, because it is that folder's first run.
    // The last goes back to an old id, which counts as a change like any other.
    const struct {
        const char* folder;
        const char* id;
        // The id the folder had before, or nullopt when there is nothing to tell.
        std::optional<std::string> told;
    } runs[] = {
        {"/apps/notes", "org.example.notes", std::nullopt},
        {"/apps/notes", "org.example.notes", std::nullopt},
        {"/apps/notes/./", "org.lanthorn.app", "org.example.notes"},
        {"/apps/notes", "org.lanthorn.app", std::nullopt},
        {"/apps/other", "org.lanthorn.app", std::nullopt},
        {"/apps/notes", "org.example.notes", "org.lanthorn.app"},
    };
    for (const auto& r : runs) EXPECT_EQ(recordIdentity(history, r.folder, r.id), r.told) << r.folder << " " << r.id;
    // Only fragments are compared, so the rest of the wording may change as long as both ids are
    // named.
    const std::string line = identityChangeLine("/apps/notes", "org.example.notes", "org.lanthorn.app");
    EXPECT_NE(line.find("org.example.notes"), std::string::npos);
    EXPECT_NE(line.find("now runs as org.lanthorn.app"), std::string::npos);
}

TEST(CommandLine, ParsesRunOptions) {
    using M = CommandLineOptions::Mode;
    // One row for each way to get a mode. A help flag wins even after a complete run command,
    // "run" needs no folder while "new" and "bundle" do, and "bundle" also needs --deb with a
    // value. The delay rows show that a number must be whole, without sign or unit, and within a
    // bound: 600001 is refused though it is well formed.
    struct Case {
        std::vector<std::string> args;
        M mode;
        std::string appDir;
    } cases[] = {
        {{}, M::Help, ""},
        {{"--help"}, M::Help, ""},
        {{"--version"}, M::Version, ""},
        {{"run"}, M::Run, ""},
        {{"run", "apps/shop"}, M::Run, "apps/shop"},
        {{"run", "apps/shop", "--help"}, M::Help, ""},
        {{"run", "a", "b"}, M::Error, ""},
        {{"run", "--size"}, M::Error, ""},
        {{"run", "--size", "10x10"}, M::Error, ""},
        {{"run", "--size", "800by600"}, M::Error, ""},
        {{"run", "--bogus"}, M::Error, ""},
        {{"serve"}, M::Error, ""},
        {{"run", "--screenshot"}, M::Error, ""},
        {{"run", "--screenshot-delay"}, M::Error, ""},
        {{"run", "--screenshot-delay", "soon"}, M::Error, ""},
        {{"run", "--screenshot-delay", "-5"}, M::Error, ""},
        {{"run", "--screenshot-delay", "20ms"}, M::Error, ""},
        {{"run", "--screenshot-delay", "600001"}, M::Error, ""},
        {{"run", "-x"}, M::Error, ""},
        {{"new", "notes"}, M::New, "notes"},
        {{"new"}, M::Error, ""},
        {{"new", "a", "b"}, M::Error, ""},
        {{"new", "a", "--id"}, M::Error, ""},
        {{"new", "a", "--dev"}, M::Error, ""},
        {{"bundle", "notes", "--deb", "notes.deb"}, M::Bundle, "notes"},
        {{"bundle", "notes"}, M::Error, ""},
        {{"bundle", "--deb", "x.deb"}, M::Error, ""},
        {{"bundle", "notes", "--deb"}, M::Error, ""},
        {{"bundle", "a", "b", "--deb", "x.deb"}, M::Error, ""},
    };
    for (const auto& c : cases) {
        const auto o = parseCommandLine(c.args);
        EXPECT_EQ(o.mode, c.mode) << ::testing::PrintToString(c.args);
        // The folder is compared only for the modes that use one; what a refused command line
        // leaves in appDir is not part of the contract.
        if (c.mode == M::Run || c.mode == M::New || c.mode == M::Bundle) {
            EXPECT_EQ(o.appDir, c.appDir);
        }
        // A refusal must carry a text, since that is all a user gets to see why nothing ran.
        if (c.mode == M::Error) {
            EXPECT_FALSE(o.error.empty());
        }
    }
    // All options at once, to show that they do not disturb each other. The URL at the end goes to
    // urls, although a second plain word after "run" is an error in the table above.
    const auto full = parseCommandLine({"run", "app", "--size", "1024x768", "--screenshot", "out.png",
                                        "--exit-after-load", "--inspect", "--dev", "--screenshot-delay", "250",
                                        "--console", "--trace-bridge", "--watch", "-v", "myapp://open/item?id=3"});
    // The checks below read fields that mean little when parsing failed, so the test stops here in
    // that case.
    ASSERT_EQ(full.mode, M::Run);
    EXPECT_EQ(full.size, std::make_pair(1024, 768));
    EXPECT_EQ(full.screenshot, "out.png");
    EXPECT_TRUE(full.exitAfterLoad);
    EXPECT_TRUE(full.inspect);
    EXPECT_TRUE(full.developerMode);
    EXPECT_EQ(full.screenshotDelayMs, 250u);
    EXPECT_TRUE(full.console);
    EXPECT_TRUE(full.traceBridge);
    EXPECT_TRUE(full.watch);
    // Verbosity starts at 1: one -v raises it to 2, and -q brings it to 0.
    EXPECT_EQ(full.verbosity, 2);
    EXPECT_EQ(parseCommandLine({"run", "-q"}).verbosity, 0);
    EXPECT_EQ(parseCommandLine({"run"}).verbosity, 1);
    EXPECT_EQ(full.urls, std::vector<std::string>{"myapp://open/item?id=3"});
}

// Names, compared as text: the same name may sit at two addresses.
std::vector<std::string> names(const std::vector<const char*>& posted) { return {posted.begin(), posted.end()}; }

// Feeds focus and minimise changes to one state machine and compares what each change posts. The
// steps build on each other, so a step added in the middle changes what the later ones should
// expect.
TEST(LifecycleStateMachine, KeepsTheOrderPagesExpect) {
    LifecycleStateMachine lifecycle;
    // Wraps the machine so that its results arrive as strings. Comparing the returned vectors
    // directly would compare pointers.
    struct Names {
        LifecycleStateMachine& machine;
        std::vector<std::string> focusChanged(bool focused) { return names(machine.focusChanged(focused)); }
        std::vector<std::string> minimizedChanged(bool minimized) { return names(machine.minimizedChanged(minimized)); }
    } m{lifecycle};
    using V = std::vector<std::string>;
    // Cold start: only "active".
    EXPECT_EQ(m.focusChanged(true), V{LTNAppDidBecomeActiveNotification});
    // Being told of the same focus twice posts nothing the second time.
    EXPECT_EQ(m.focusChanged(true), V{});
    // Minimise while focused: resign first, then background.
    EXPECT_EQ(m.minimizedChanged(true), (V{LTNAppWillResignActiveNotification, LTNAppDidEnterBackgroundNotification}));
    EXPECT_EQ(m.focusChanged(true), V{});  // no activity while in the background
    // Coming back posts only the foreground notification. "Active" waits for the next focus
    // change, and the focus reported while minimised does not count towards it.
    EXPECT_EQ(m.minimizedChanged(false), V{LTNAppWillEnterForegroundNotification});
    EXPECT_EQ(m.focusChanged(true), V{LTNAppDidBecomeActiveNotification});
    EXPECT_EQ(m.focusChanged(false), V{LTNAppWillResignActiveNotification});
    // The window is already inactive, so a second loss of focus has nothing to announce.
    EXPECT_EQ(m.focusChanged(false), V{});
    // Minimise while not focused: no second resign.
    EXPECT_EQ(m.minimizedChanged(true), V{LTNAppDidEnterBackgroundNotification});
}

TEST(AppScaffold, WritesAWorkingApplicationOnlyIntoAnEmptyFolder) {
    namespace fs = std::filesystem;
    // The process id keeps test processes that run side by side out of each other's folders.
    const fs::path dir = fs::temp_directory_path() / ("ltn-scaffold-" + std::to_string(::getpid()));
    // A run that ended early may have left a folder with the same name, which would make the
    // scaffold refuse.
    fs::remove_all(dir);
    // An empty string means success. With no id given, one is derived from the folder's name: "My
    // Notes" is lowered and loses its space, which gives org.example.mynotes, while the display
    // name keeps its spelling.
    EXPECT_EQ(scaffoldApp(dir / "My Notes", ""), "");
    std::ifstream config(dir / "My Notes" / "config.xml");
    const std::string text((std::istreambuf_iterator<char>(config)), {});
    EXPECT_NE(text.find("id=\"org.example.mynotes\""), std::string::npos) << text;
    EXPECT_NE(text.find("<name>My Notes</name>"), std::string::npos);
    for (const char* file : {"www/index.html", "www/app.js", "jsconfig.json"})
        EXPECT_TRUE(fs::is_regular_file(dir / "My Notes" / file)) << file;
    // Never over what is there, and only with a usable id.
    EXPECT_NE(scaffoldApp(dir / "My Notes", ""), "");
    // The id is checked before config.xml is written, so a refused call leaves no application
    // behind.
    EXPECT_NE(scaffoldApp(dir / "other", "not an id"), "");
    EXPECT_FALSE(fs::exists(dir / "other" / "config.xml"));
    // A usable id has at least two parts joined by dots, none of them empty. Hyphens and
    // underscores may appear inside a part; slashes and spaces may not.
    for (const char* id : {"org.example.app", "com.a-b.c_d", "x.y"}) EXPECT_TRUE(isApplicationId(id)) << id;
    for (const char* id : {"", "app", "org..app", ".org.app", "org.app.", "org/app.x", "org.app x"})
        EXPECT_FALSE(isApplicationId(id)) << id;
    fs::remove_all(dir);
}

TEST(DebianBundle, NamesVersionsAndTheDesktopEntry) {
    // An id is lowered, its underscores become hyphens and a leading one is dropped, so
    // "org.Example.My_App" gives "org.example.my-app". An empty result means that the id yields no
    // package name, as for the one-letter "x".
    const std::pair<const char*, const char*> names[] = {
        {"org.example.myapp", "org.example.myapp"},
        {"org.Example.My_App", "org.example.my-app"},
        {"_org.app", "org.app"},
        {"x", ""},
        {"", ""},
    };
    for (const auto& [id, name] : names) EXPECT_EQ(debianPackageName(id), name) << id;
    // A version is taken whole or replaced whole by 0.0.0, never repaired. That matters for the
    // row with a line break: in a Debian control file a new line could begin a field of its own.
    const std::pair<const char*, const char*> versions[] = {
        {"1.4.2", "1.4.2"}, {"2.0~rc1", "2.0~rc1"}, {"v1.0", "0.0.0"}, {"", "0.0.0"},
        {"1.0\nDepends: evil", "0.0.0"}, {"1.0-1", "0.0.0"},
    };
    for (const auto& [given, version] : versions) EXPECT_EQ(debianVersion(given), version) << given;

    // The facts are filled in by hand, so the desktop entry is tested without a folder on disk.
    DebianPackageFacts facts;
    facts.package = "org.example.notes";
    facts.applicationId = "org.example.notes";
    facts.name = "Notes";
    // Without URL schemes the entry has no MimeType line at all, rather than an empty one.
    EXPECT_EQ(debianDesktopEntry(facts).find("MimeType"), std::string::npos);
    facts.urlSchemes = {"notes", "notes-share"};
    const std::string entry = debianDesktopEntry(facts);
    // A desktop launcher replaces %u with the URL being opened, which is how a link reaches the
    // application.
    EXPECT_NE(entry.find("Exec=org.example.notes %u\n"), std::string::npos) << entry;
    // Each scheme ends with a semicolon, the last one too, as lists in desktop files are written.
    EXPECT_NE(entry.find("MimeType=x-scheme-handler/notes;x-scheme-handler/notes-share;\n"), std::string::npos);
}

// Two applications whose ids cannot name a package must not both become
// the fallback's package and replace each other on install.
TEST(DebianBundle, RefusesAnIdItCannotUseAsAPackageName) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("ltn-bundle-id-" + std::to_string(::getpid()));
    // In the first row "&#10;" is XML for a line break, so the parsed id really contains one. The
    // last row has an empty id, which takes the default identifier instead of being refused.
    const struct {
        const char* id;       // as written in config.xml
        const char* package;  // empty: refused
    } cases[] = {
        {"org.example.pkga&#10;Package: evil", ""},
        {"org.example/evil", ""},
        {"-org.example", ""},
        {"org example", ""},
        {"x", ""},
        {"org.example.pkga", "org.example.pkga"},
        {"", AppBundle::kDefaultIdentifier},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // Starting from an empty folder for each row keeps one row's files from deciding the
        // result of the next.
        fs::remove_all(dir);
        fs::create_directories(dir / "www");
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the facts are read from it.
        std::ofstream(dir / "config.xml") << "<widget id=\"" << c.id << "\" version=\"1.0\"/>";
        EXPECT_EQ(debianPackageFacts(dir).package, c.package);
        const std::string error = bundleDebianPackage(dir, dir / "out.deb", "/nonexistent/lanthorn");
        // For a usable id only the package name is judged. The executable path given above does
        // not exist, so how the bundling itself ends is left open.
        if (*c.package) continue;
        EXPECT_NE(error.find("cannot name a Debian package"), std::string::npos) << error;
        EXPECT_NE(error.find(kIdentifierRule), std::string::npos) << error;
        // The message stays on one line even when the refused id contains a line break.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(dir / "out.deb"));
    }
    fs::remove_all(dir);
}

TEST(DebianBundle, ReadsTheApplicationsFactsWithoutTrustingThem) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("ltn-bundle-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "www");
    fs::create_directories(dir / "res");
    // The icon only has to exist here; its content is not a picture.
    std::ofstream(dir / "res" / "icon.png") << "png";
    // The name contains a line break followed by what looks like a control field, and the first
    // icon path climbs out of the folder. Both must be made harmless or skipped without failing
    // the whole read.
    std::ofstream(dir / "config.xml") << R"(<widget id="org.example.notes" version="2.1">
  <name>Notes
Depends: evil</name>
  <icon src="../../etc/passwd.png" />
  <icon src="res/icon.png" />
</widget>)";
    // Repeats the broken name, and adds URL schemes: "Notes" and "notes" become one entry in lower
    // case and "bad scheme" is dropped, which leaves just "notes".
    std::ofstream(dir / "Info.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>CFBundleIdentifier</key><string>org.example.notes</string>
  <key>CFBundleDisplayName</key><string>Notes
Depends: evil</string>
  <key>CFBundleShortVersionString</key><string>2.1</string>
  <key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key>
    <array><string>Notes</string><string>bad scheme</string><string>notes</string></array></dict></array>
</dict></plist>)";
    const DebianPackageFacts facts = debianPackageFacts(dir);
    EXPECT_EQ(facts.package, "org.example.notes");
    EXPECT_EQ(facts.version, "2.1");
    EXPECT_EQ(facts.name.find('\n'), std::string::npos) << facts.name;
    EXPECT_EQ(facts.urlSchemes, (std::vector<std::string>{"notes"}));
    // An icon outside the folder is passed over.
    EXPECT_EQ(fs::weakly_canonical(facts.icon), fs::canonical(dir / "res" / "icon.png"));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace ltn
