/*
 * Builds small applications from a widget configuration and a few bundle files, starts the
 * controller on them, and checks what reached the recording engine, the host view, the plugins and
 * the log. The usual path is configuration text into a TestApp, then load(), then a posted
 * notification or a direct call, then the recorded effect. Notifications go through a shared
 * center and scheduled work waits for the main loop, so where timing matters the tests look both
 * before and after the loop has run.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "bridge/LTNLocalFiles.hpp"
#include "bridge/LTNNotificationNames.hpp"
#include "platform/Log.hpp"
#include "platform/MainLoop.hpp"
#include "platform/Url.hpp"
#include "support/TestSupport.hpp"

namespace ltn {
namespace {
using namespace test;
namespace fs = std::filesystem;

std::string configWith(const std::string& inner) {
    return R"(<widget id="org.lanthorn.controllertest">)" + inner + "</widget>";
}

TEST(Controller, StartPageUrl) {
    struct Case {
        std::string startPage;
        std::string www;
        std::optional<std::string> expectedSuffix;  // after file://<bundle>, or a whole URL
    } cases[] = {
        {"index.html", "", "/www/index.html"},
        {"index.html?x=1#y", "", "/www/index.html?x=1#y"},
        {"index.html#a?b", "", "/www/index.html#a?b"},
        {"my%20page.html", "", "/www/my%20page.html"},
        {"sub/page.html?q", "", "/www/sub/page.html?q"},
        {"missing.html", "", std::nullopt},
        {"https://example.com/start", "", "https://example.com/start"},
        {"start.html", "https://cdn.example.com/app", "https://cdn.example.com/app/start.html"},
    };
    for (const auto& c : cases) {
        // One file has a space in its name while its start page says %20, so the lookup must
        // decode the path but the URL must keep the encoded form. Query and fragment play no part
        // in finding the file.
        TestApp app(configWith(""), {{"www/index.html", "i"}, {"www/my page.html", "m"}, {"www/sub/page.html", "s"}});
        auto& controller = app.start(false);
        controller.setStartPage(c.startPage);
        if (!c.www.empty()) controller.setWwwFolderName(c.www);
        controller.loadSettings();
        const auto url = controller.appUrl();
        // A row expects one of three things: no URL, a whole URL recognised by its ://, or a
        // suffix that follows the bundle's file URL, which is known only at run time.
        if (!c.expectedSuffix) {
            EXPECT_FALSE(url) << c.startPage;
        } else if (c.expectedSuffix->find("://") != std::string::npos) {
            EXPECT_EQ(url, *c.expectedSuffix) << c.startPage;
        } else {
            EXPECT_EQ(url, fileURLFromPath(app.bundleDir()) + *c.expectedSuffix) << c.startPage;
        }
    }
}

TEST(Controller, MissingStartPageUsesErrorPageOrInlineMessage) {
    const std::string message = "ERROR: Start Page at 'www/gone.html' was not found.";
    {
        TestApp app(configWith(R"(<content src="gone.html"/><preference name="ErrorUrl" value="error.html?old=1#f"/>)"),
                    {{"www/error.html", "e"}});
        LogCapture log;
        app.load();
        ASSERT_EQ(app.engine()->loadedURLs.size(), 1u);
        // The message is percent-encoded as one query value, so the slash in www/gone.html becomes
        // %2F and the apostrophes %27. It takes the place of the query and fragment that ErrorUrl
        // carried: old=1 and f are gone.
        const std::string expected = fileURLFromPath(app.bundleDir() / "www/error.html") +
                                     "?error=ERROR%3A%20Start%20Page%20at%20%27www%2Fgone.html%27%20was%20not%20found.";
        EXPECT_EQ(app.engine()->loadedURLs[0], expected);
        EXPECT_TRUE(log.contains(message));
        EXPECT_TRUE(log.contains(expected));
        EXPECT_TRUE(app.controller->startPageMissing());
    }
    {
        // Without ErrorUrl there is no page to load, so the message goes in as HTML, with its
        // apostrophes written as character references.
        TestApp app(configWith(R"(<content src="gone.html"/>)"));
        app.load();
        EXPECT_TRUE(app.engine()->loadedURLs.empty());
        EXPECT_EQ(app.engine()->loadedHTML,
                  std::vector<std::string>{"<html><body> ERROR: Start Page at &#39;www/gone.html&#39; was not found. "
                                           "</body></html>"});
        EXPECT_TRUE(app.controller->startPageMissing());
    }
    {
        TestApp app(configWith(""), {{"www/index.html", "i"}});
        app.load();
        EXPECT_FALSE(app.controller->startPageMissing());
    }
}

TEST(Controller, ABrokenConfigurationIsReportedWithWhereItBroke) {
    // The third line opens a feature in columns 5 to 22, so the closing widget tag begins at
    // column 23 and the reported column 25 is where its name starts. Kept stands before that point
    // and must survive.
    TestApp app(R"(<widget id="org.lanthorn.broken">
    <preference name="Kept" value="yes"/>
    <feature name="X"></widget>)", {{"www/index.html", "i"}});
    LogCapture log;
    app.load();
    EXPECT_TRUE(log.contains("ERROR: " + (app.bundleDir() / "config.xml").string() +
                             " could not be read to its end: mismatched tag at line 3, column 25. What came before is used."))
        << ::testing::PrintToString(log.lines());
    EXPECT_EQ(app.controller->settings().stringSettingForKey("Kept"), "yes");
}

TEST(Controller, EngineChoice) {
    struct Case {
        const char* wanted;         // preference, or nullptr
        bool wantedAccepts;         // canLoadRequest of the wanted engine
        const char* expectedClass;  // the engine built and its registration key
    } cases[] = {
        {nullptr, true, "LTNWebViewEngine"},
        {"AltEngine", true, "AltEngine"},
        {"AltEngine", false, "LTNWebViewEngine"},
        {"NoSuchEngine", true, "LTNWebViewEngine"},
    };
    for (const auto& c : cases) {
        const std::string pref = c.wanted ? std::string(R"(<preference name="LanthornWebViewEngine" value=")") + c.wanted + "\"/>" : "";
        TestApp app(configWith(pref + R"(<feature name="Engine"><param name="ios-package" value=")" +
                               (c.wanted ? c.wanted : "LTNWebViewEngine") + R"("/></feature>)"),
                    {{"www/index.html", "i"}});
        const bool accepts = c.wantedAccepts;
        // The factory has to be registered before load(), after which the engine is already in
        // place. The flag is captured by value, so the factory does not depend on the loop's row.
        app.factory.registerEngine("AltEngine", [accepts](const LTNRect&) {
            auto e = std::make_shared<RecordingEngine>("AltEngine");
            e->acceptsRequests = accepts;
            return e;
        });
        auto& controller = app.load();
        // An engine that refuses the request and a name without a registered engine both fall back
        // to LTNWebViewEngine, and the controller reports the class really in use, not the one
        // asked for.
        EXPECT_EQ(controller.webViewEngineClassName(), c.expectedClass);
        EXPECT_EQ(app.engine()->className(), c.expectedClass);
        EXPECT_EQ(app.engine()->initializeCount, 1);
        EXPECT_TRUE(controller.hasPluginObject(c.expectedClass));
        // A command for the wanted name never builds a second engine.
        if (c.wanted && std::string(c.expectedClass) != c.wanted) {
            EXPECT_FALSE(controller.hasPluginObject(c.wanted));
        }
    }
}

TEST(Controller, LifecycleEventsReachThePage) {
    TestApp app(configWith(""), {{"www/index.html", "i"}});
    auto& controller = app.load();
    // Drains what loading scheduled; otherwise those scripts could run during the first row and be
    // counted there.
    MainLoop::runPending();
    auto* engine = app.engine();
    auto wrapped = [](const std::string& s) {
        return "try{lanthorn.require('lanthorn/exec').nativeEvalAndFetch(function(){" + s +
               "})}catch(e){console.log('exception nativeEvalAndFetch : '+e);};";
    };
    struct Case {
        const char* notification;
        std::string script;
        // True when the script must have run by the time post() returns. Resign and pause are sent
        // as the app leaves the foreground, when another turn of the main loop may not come before
        // the app is suspended.
        bool immediate;
    } cases[] = {
        {LTNAppWillResignActiveNotification, "lanthorn.fireDocumentEvent('resign');", true},
        {LTNAppDidEnterBackgroundNotification, "lanthorn.fireDocumentEvent('pause', null, true);", true},
        {LTNAppWillEnterForegroundNotification, "lanthorn.fireDocumentEvent('resume');", false},
        {LTNAppDidBecomeActiveNotification, "lanthorn.fireDocumentEvent('active');", false},
    };
    for (const auto& c : cases) {
        engine->scripts.clear();
        NotificationCenter::shared().post(c.notification);
        EXPECT_EQ(engine->scripts.size(), c.immediate ? 1u : 0u) << c.script;
        MainLoop::runPending();
        // Checked after the loop has run, so a deferred script must have arrived and an immediate
        // one must not have been sent a second time.
        EXPECT_EQ(engine->scripts, std::vector<std::string>{wrapped(c.script)});
    }
    (void)controller;
}

TEST(Controller, EmptiedWebViewIsReloadedOnLifecycleEvents) {
    TestApp app(configWith(""), {{"www/index.html", "i"}});
    auto& controller = app.load();
    for (const char* empty : {"", "about:blank"}) {
        // Either value counts as an emptied view. The reload gives the engine a real URL again, so
        // the check after this loop returns false, and the total of 3 loads is the first one plus
        // one for each empty value.
        app.engine()->url = empty;
        EXPECT_TRUE(controller.checkAndReinitViewUrl()) << empty;
    }
    EXPECT_FALSE(controller.checkAndReinitViewUrl());
    EXPECT_EQ(app.engine()->loadedURLs.size(), 3u);
}

TEST(Controller, LaunchViewFadesAfterThePageLoads) {
    struct Case {
        std::string prefs;
        bool fades;
        bool afterDelay;
        double duration;
    } cases[] = {
        {"", true, false, 250},
        {R"(<preference name="FadeSplashScreenDuration" value="100"/>)", true, false, 250},
        {R"(<preference name="FadeSplashScreenDuration" value="800"/>)", true, false, 800},
        {R"(<preference name="SplashScreenDelay" value="30"/>)", true, true, 250},
        {R"(<preference name="AutoHideSplashScreen" value="false"/>)", false, false, 0},
    };
    for (const auto& c : cases) {
        TestApp app(configWith(c.prefs), {{"www/index.html", "i"}});
        app.load();
        EXPECT_TRUE(app.hostView.launchViewCreated);
        EXPECT_TRUE(app.hostView.webViewHidden);
        EXPECT_EQ(app.hostView.webView, app.controller->webView());
        NotificationCenter::shared().post(LTNPageDidLoadNotification, app.controller->webView());
        // The web view appears as soon as the page has loaded, even with AutoHideSplashScreen off;
        // that setting and the delay affect only the fade.
        EXPECT_FALSE(app.hostView.webViewHidden);
        EXPECT_EQ(app.hostView.animations.size(), c.fades && !c.afterDelay ? 1u : 0u) << c.prefs;
        if (c.afterDelay) MainLoop::runUntil([&] { return !app.hostView.animations.empty(); }, 5);
        if (c.fades) {
            ASSERT_EQ(app.hostView.animations.size(), 1u) << c.prefs;
            // A configured duration of 100 comes out as 250 and 800 stays 800, so 250 is the
            // minimum as well as the default. The delay of 30 appears nowhere in the pair; it only
            // postpones the fade.
            EXPECT_EQ(app.hostView.animations[0], std::make_pair(0.0, c.duration));
        }
    }
}

TEST(Controller, SettingsDefaultsAndWriteBack) {
    TestApp app(configWith(R"(<preference name="BackupWebStorage" value="local"/>)"), {{"www/index.html", "i"}});
    auto& controller = app.load();
    // The configured value must not be overwritten by the default, which is cloud, as the second
    // app shows.
    EXPECT_EQ(controller.settings().stringSettingForKey("backupwebstorage"), "local");
    EXPECT_EQ(controller.wwwFolderName(), "www");
    EXPECT_EQ(controller.startPage(), "index.html");
    EXPECT_EQ(app.hostView.backgroundColor, "white");

    TestApp bare;  // no config.xml at all: defaults
    auto& defaults = bare.load();
    EXPECT_EQ(defaults.settings().stringSettingForKey("BackupWebStorage"), "cloud");
    // Only the built-in bridge service; nothing came from a config.xml.
    EXPECT_EQ(defaults.pluginsMap().size(), 1u);
    EXPECT_TRUE(defaults.pluginsMap().count("lanthornbridge"));
}

TEST(Controller, OrientationsFromTheInformationList) {
    struct Case {
        std::string plistArray;
        unsigned mask;
    } cases[] = {
        {"", 2},
        {"<string>UIInterfaceOrientationLandscapeLeft</string><string>Bogus</string>", 16},
        {"<string>UIInterfaceOrientationPortrait</string><string>UIInterfaceOrientationPortraitUpsideDown</string>"
         "<string>UIInterfaceOrientationLandscapeRight</string><string>UIInterfaceOrientationLandscapeLeft</string>",
         30},
    };
    // UIKit's mask bits are 1 shifted by the orientation's value: portrait 2, upside down 4,
    // landscape right 8, landscape left 16. The four together give 30, an unknown name adds
    // nothing, and an empty list falls back to portrait, 2.
    for (const auto& c : cases) {
        TestApp app(configWith(""), {{"Info.plist", R"(<plist version="1.0"><dict><key>UISupportedInterfaceOrientations</key><array>)" +
                                                       c.plistArray + "</array></dict></plist>"}});
        EXPECT_EQ(app.start(false).supportedInterfaceOrientations(), c.mask) << c.plistArray;
    }
}

TEST(Controller, BannerLines) {
    // Capturing begins before the app exists, and the comparison is with the entire log, so one
    // more line during the start fails the test. UIApplicationExitsOnSuspend set to true turns the
    // App answer into NO.
    LogCapture log;
    TestApp app(configWith(""), {{"Info.plist", R"(<plist version="1.0"><dict><key>UIApplicationExitsOnSuspend</key><true/></dict></plist>)"}});
    app.start(false);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Ashgrove Lanthorn native platform version 6.2.0 is starting.",
                                                     "Multi-tasking -> Device: YES, App: NO"}));
}

TEST(Controller, TerminateEmptiesOnlyThePrivateTemporaryFolder) {
    TestApp app(configWith(""), {{"www/index.html", "i"}});
    app.load();
    const fs::path tmp = app.paths->temporary();
    const fs::path outside = app.dir.write("outside/keep.txt", "keep");
    std::ofstream(tmp / "a.txt") << "a";
    fs::create_directories(tmp / "nested/deeper");
    // The link points at the folder that holds keep.txt, so a recursive delete that went through
    // it would take keep.txt along.
    fs::create_directory_symlink(outside.parent_path(), tmp / "link-out");
    EXPECT_EQ(fs::status(tmp).permissions() & fs::perms::all, fs::perms::owner_all);
    NotificationCenter::shared().post(LTNAppWillTerminateNotification);
    // is_empty throws when the path does not exist, so this also requires that the folder itself
    // is still there.
    EXPECT_TRUE(fs::is_empty(tmp));
    EXPECT_TRUE(fs::exists(outside));  // a link is removed, never followed
}

TEST(Controller, TeardownDisposesPluginsAndBlanksTheWebView) {
    TestApp app(configWith(R"(<feature name="Probe"><param name="ios-package" value="ProbePlugin"/></feature>)"),
                {{"www/index.html", "i"}});
    auto& controller = app.load();
    // A weak pointer does not keep the plugin alive, so expired() below proves that teardown let
    // go of the last owner.
    std::weak_ptr<LTNPlugin> probe = controller.getCommandInstance("probe");
    // Hold the engine past teardown to read what it was told.
    std::shared_ptr<RecordingEngine> engine;
    for (const auto& p : controller.plugins())
        if (auto e = std::dynamic_pointer_cast<RecordingEngine>(p)) engine = e;
    ASSERT_TRUE(engine);
    // From here on the controller reference taken above is dangling and must not be used.
    app.controller.reset();
    EXPECT_TRUE(probe.expired());
    ASSERT_FALSE(engine->loadedHTML.empty());
    EXPECT_EQ(engine->loadedHTML.back(), "about:blank");
    // The engine can outlive the controller, as it does here, so teardown must clear its pointers
    // back to the controller and the delegate.
    EXPECT_EQ(engine->viewController(), nullptr);
    EXPECT_EQ(engine->commandDelegate(), nullptr);
    EXPECT_EQ(app.hostView.webView, nullptr);
}

}  // namespace
}  // namespace ltn

namespace ltn {
namespace {
using namespace test;
namespace fs = std::filesystem;

TEST(Controller, PluginsSeeRootsAndPresenterThroughTheHost) {
    TestApp app(R"(<widget id="org.lanthorn.hosttest"><content src="start%20page.html?from=config#top"/></widget>)",
                {{"www/start page.html", "s"}});
    LTNPluginHost& host = app.load();
    const LTNHostRoots& roots = host.roots();
    EXPECT_EQ(roots.webRoot, app.bundleDir() / "www");
    EXPECT_EQ(roots.startPage, "start%20page.html?from=config#top");
    // The start page text is passed on as written, while the file path is decoded and stripped of
    // query and fragment. weakly_canonical resolves links in the expected path, so it matches even
    // where the bundle folder is reached through one.
    EXPECT_EQ(roots.startPageFile, fs::weakly_canonical(app.bundleDir() / "www/start page.html"));
    EXPECT_EQ(roots.dataRoots, (std::vector<fs::path>{app.paths->documents(), app.paths->library(),
                                                       app.paths->caches(), app.paths->temporary()}));
    EXPECT_EQ(&host.roots(), &roots);  // computed once

    // A changed start page is seen at once; a missing one has no file.
    app.controller->setStartPage("gone.html");
    EXPECT_EQ(host.roots().startPage, "gone.html");
    EXPECT_FALSE(host.roots().startPageFile);

    EXPECT_EQ(host.presenter(), &app.hostView.recordingPresenter);
    EXPECT_EQ(host.currentURL(), app.engine()->url);
    TestApp windowless;
    EXPECT_EQ(windowless.start(false).presenter(), nullptr);
}

// Without a "File" service, plugins that read files (media, mail, uploads)
// read the data folders and the application's own folder, and write only the
// data folders.
TEST(LocalFiles, WithoutAFileServiceTheAppFolderIsReadOnly) {
    TestApp app(R"(<widget id="org.lanthorn.localfiles"></widget>)",
                {{"www/media/tone.wav", "w"}, {"www/index.html", "i"}});
    LTNPluginHost& host = app.load();
    fs::create_directories(app.paths->documents());
    const fs::path folder = fs::weakly_canonical(app.bundleDir());
    const fs::path documents = fs::weakly_canonical(app.paths->documents());
    const std::shared_ptr<const LTNLocalFiles> files = localFilesOf(host);
    const struct {
        std::string text;
        bool forWriting;
        std::optional<fs::path> path;
    } cases[] = {
        {"file://" + folder.string() + "/www/media/tone.wav", false, folder / "www/media/tone.wav"},
        {folder.string() + "/www/media/tone.wav", false, folder / "www/media/tone.wav"},
        {"file://" + folder.string() + "/www/media/tone.wav", true, std::nullopt},
        {folder.string() + "/www/../../outside.txt", false, folder / "outside.txt"},
        {folder.string() + "-beside/tone.wav", false, std::nullopt},
        {"file://" + documents.string() + "/notes.txt", true, documents / "notes.txt"},
        {"file:///etc/passwd", false, std::nullopt},
        {"tone.wav", false, std::nullopt},
    };
    // Going up twice from www would leave the application's folder, but the climb stops there, so
    // www/../../outside.txt becomes outside.txt directly inside it. A neighbour whose name merely
    // begins with the folder's name is not inside it, and a bare relative name gives no path. The
    // test creates neither outside.txt nor notes.txt, so a path is returned without the file being
    // there.
    for (const auto& c : cases) EXPECT_EQ(files->localPathForPageArgument(c.text, c.forWriting), c.path) << c.text;
}

}  // namespace
}  // namespace ltn
