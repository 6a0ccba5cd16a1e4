// The player on real GStreamer pipelines and real GTK widgets (ctest runs it
// under Xvfb). Media files are made by the test with GStreamer itself.
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fstream>
#include <map>

#include "platform/GtkNativeView.hpp"
#include "platform/Log.hpp"
#include "platform/PathConfinement.hpp"
#include "plugins/media/BackgroundImage.hpp"
#include "plugins/media/HlsCheck.hpp"
#include "plugins/media/MediaLocation.hpp"
#include "plugins/media/MediaOptions.hpp"
#include "plugins/media/PlayerScreen.hpp"
#include "plugins/media/StreamingMedia.hpp"
#include "support/PluginCalls.hpp"

namespace ltn {
namespace {
using namespace test;
namespace fs = std::filesystem;

// Runs `description` (a gst-launch line ending in a filesink) to its end.
bool makeMedia(const std::string& description) {
    // GStreamer must be initialised before gst_parse_launch can be used.
    if (!MediaPipeline::initializeGStreamer()) return false;
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline) {
        ADD_FAILURE() << description << ": " << (error ? error->message : "?");
        if (error) g_error_free(error);
        return false;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // Blocks without a main loop for at most 60 seconds. On a time-out the message is null, so
    // ended is false and the caller sees a failure.
    GstMessage* message = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                                     static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ended = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message) gst_message_unref(message);
    gst_object_unref(bus);
    // GStreamer requires an element to be back in the NULL state before its last reference is
    // dropped; this also closes the written file.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ended;
}

// With sync on, the sink waits for the timestamp of each buffer, so 3 seconds of sound take about
// 3 seconds. With sync off, it consumes data as fast as it arrives.
GstElement* fakeSink(bool sync) {
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    g_object_set(sink, "sync", sync, nullptr);
    return sink;
}

TEST(MediaOptions, DefaultsAndValues) {
    const PlayOptions defaults = PlayOptions::parse(Value::object(), MediaKind::Video);
    EXPECT_EQ(defaults.orientation, "default");
    EXPECT_TRUE(defaults.shouldAutoClose);
    EXPECT_TRUE(defaults.initFullscreen);
    EXPECT_TRUE(defaults.controls);
    EXPECT_EQ(defaults.background, (MediaColor{0, 0, 0, 1}));
    EXPECT_FALSE(defaults.backgroundImage);
    // Options that are no object at all (null, a string, an array) give the defaults instead of an
    // error.
    for (const Value& notOptions : {Value(), Value("x"), Value::array()})
        EXPECT_TRUE(PlayOptions::parse(notOptions, MediaKind::Audio).shouldAutoClose);

    // One object serves both kinds. The number 0 counts as false for controls, while the string
    // "no" is ignored and initFullscreen keeps its default of true.
    const Value given{{"orientation", "landscape"}, {"shouldAutoClose", false}, {"controls", 0},
                      {"initFullscreen", "no"},     {"bgColor", "#FF0000"},     {"bgImage", "www/a.png"},
                      {"bgImageScale", "fit"}};
    const PlayOptions audio = PlayOptions::parse(given, MediaKind::Audio);
    EXPECT_EQ(audio.orientation, "landscape");
    EXPECT_FALSE(audio.shouldAutoClose);
    EXPECT_FALSE(audio.controls);
    EXPECT_TRUE(audio.initFullscreen) << "a string is no boolean";
    EXPECT_EQ(audio.background, (MediaColor{1, 0, 0, 1}));
    EXPECT_EQ(audio.backgroundImage, "www/a.png");
    EXPECT_EQ(audio.imageScale, ImageScale::Fit);
    EXPECT_FALSE(PlayOptions::parse(given, MediaKind::Video).backgroundImage) << "images are for audio";

    // An image without a scale falls back to Center and leaves a log line.
    LogCapture log;
    EXPECT_EQ(PlayOptions::parse({{"bgImage", "a.png"}}, MediaKind::Audio).imageScale, ImageScale::Center);
    EXPECT_TRUE(log.contains("imagescaletype was NIL"));
}

TEST(MediaOptions, ColoursAndScales) {
    struct Case {
        const char* text;
        MediaColor color;
    } colors[] = {
        {"#FF0000", {1, 0, 0, 1}},     {"#00ff80", {0, 1, 128 / 255.0, 1}}, {"#zz", {0, 0, 0, 1}},
        {"red", {1, 0, 0, 1}},         {"Blue", {0, 0, 1, 1}},              {"clear", {0, 0, 0, 0}},
        {"darkGray", {1.0 / 3, 1.0 / 3, 1.0 / 3, 1}}, {"orange", {1, 0.5, 0, 1}}, {"chartreuse", {0, 0, 0, 1}},
        {"", {0, 0, 0, 1}},
    };
    // Hex digits are divided by 255, so 80 in "#00ff80" becomes 128 / 255. Colour names ignore
    // case, and text that is not understood gives opaque black; only "clear" has alpha 0.
    for (const auto& c : colors) EXPECT_EQ(colorFromString(c.text), c.color) << c.text;
    EXPECT_EQ(imageScaleFromString("stretch"), ImageScale::Stretch);
    EXPECT_EQ(imageScaleFromString("fit"), ImageScale::Fit);
    EXPECT_EQ(imageScaleFromString("aspectStretch"), ImageScale::AspectStretch);
    // Unlike colour names, scale names are case-sensitive: "Fit" is unknown and becomes Center.
    EXPECT_EQ(imageScaleFromString("Fit"), ImageScale::Center);
}

// A failure closes the player and answers whatever autoClose says, and an empty text becomes
// "Unknown error." A normal end with autoClose off is the one case with neither a close nor an
// answer.
TEST(MediaOptions, EndOfPlaybackTable) {
    struct Case {
        PlaybackEnd end;
        bool autoClose;
        bool close;
        int status;  // -1: no answer
        Value message;
    } cases[] = {
        {{false, ""}, true, true, 1, true},
        {{false, ""}, false, false, -1, nullptr},
        {{true, "Resource not found."}, true, true, 9, "Resource not found."},
        {{true, "Resource not found."}, false, true, 9, "Resource not found."},
        {{true, ""}, false, true, 9, "Unknown error."},
    };
    for (const auto& c : cases) {
        const EndDecision d = decideEnd(c.end, c.autoClose);
        EXPECT_EQ(d.close, c.close);
        ASSERT_EQ(d.result.has_value(), c.status != -1);
        if (!d.result) continue;
        EXPECT_EQ(static_cast<int>(d.result->status()), c.status);
        EXPECT_EQ(d.result->message(), c.message);
    }
}

TEST(MediaLocation, OnlyTheApplicationsFilesAndTheWeb) {
    TempDir dir;
    const fs::path web = dir.path() / "www", docs = dir.path() / "Documents";
    dir.write("www/media/clip.webm", "x");
    dir.write("Documents/song.ogg", "x");
    // This file really exists but lies outside both roots, so a path that escaped would find
    // something to play.
    dir.write("secret.ogg", "x");
    // The link's own name is inside Documents while its target is not, so checking the name alone
    // would let it through.
    fs::create_symlink(dir.path() / "secret.ogg", docs / "link.ogg");
    MediaRoots roots{web, "app", [docs](std::string_view text) -> std::optional<fs::path> {
                         std::string path(text);
                         if (path.rfind("file://", 0) == 0) path.erase(0, 7);
                         // The trailing slash keeps a sibling such as "Documents2" from matching.
                         // Cutting at size() - 1 leaves that slash in place, so the confined part
                         // of the song's path is "/song.ogg".
                         const std::string root = docs.string() + "/";
                         if (path.rfind(root, 0) != 0) return std::nullopt;
                         return confinedClampedPath(docs, path.substr(root.size() - 1));
                     }};
    const std::string clip = "file://" + (web / "media/clip.webm").string();
    const std::string song = "file://" + (docs / "song.ogg").string();
    struct Case {
        std::string url;
        std::optional<std::string> uri;
    } cases[] = {
        {"https://example.org/live/index.m3u8", "https://example.org/live/index.m3u8"},
        {"HTTP://example.org/a.mp3", "HTTP://example.org/a.mp3"},
        {"www/media/clip.webm", clip},
        {"media/clip.webm", clip},
        {"media/clip.webm?t=3", clip},
        {"app://localhost/media/clip.webm", clip},
        {"app://localhost/_app_file_" + (docs / "song.ogg").string(), song},
        {"/_app_file_" + (docs / "song.ogg").string(), song},
        {(docs / "song.ogg").string(), song},
        {song, song},
        {"www/../secret.ogg", std::nullopt},
        {"media/%2e%2e/%2e%2e/secret.ogg", std::nullopt},
        {(dir.path() / "secret.ogg").string(), std::nullopt},
        {(docs / "link.ogg").string(), std::nullopt},
        {(docs / "../secret.ogg").string(), std::nullopt},
        {"app://localhost/_app_file_" + (dir.path() / "secret.ogg").string(), std::nullopt},
        {(docs / "absent.ogg").string(), std::nullopt},
        {"rtsp://example.org/x", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(mediaURI(c.url, roots), c.uri) << c.url;

    // The extension is looked for in the path, in any case, and not in the query:
    // "a.mp4?list=.m3u8" is no playlist. A local file is not treated as HLS even when its name
    // ends in .m3u8.
    EXPECT_TRUE(isHlsURI("https://example.org/live/index.m3u8"));
    EXPECT_TRUE(isHlsURI("HTTP://example.org/a.M3U8?token=1#x"));
    EXPECT_FALSE(isHlsURI("https://example.org/a.mp4?list=.m3u8"));
    EXPECT_FALSE(isHlsURI("file:///a.m3u8"));
}

TEST(HlsCheck, EveryURIOfThePlaylistsMustBeHttp) {
    const std::map<std::string, std::string> served = {
        {"https://m.example/ok.m3u8", "#EXTM3U\n#EXT-X-MAP:URI=\"init.mp4\"\n#EXTINF:1,\nseg0.ts\n#EXTINF:1,\nhttp://cdn.example/seg1.ts\n"},
        {"https://m.example/file.m3u8", "#EXTM3U\n#EXTINF:1,\nseg0.ts\n#EXTINF:1,\nfile:///outside/media.fifo\n"},
        {"https://m.example/upper.m3u8", "#EXTINF:1,\r\nFILE:///etc/passwd\r\n"},
        {"https://m.example/key.m3u8", "#EXT-X-KEY:METHOD=AES-128,URI=\"file:///etc/key\"\n#EXTINF:1,\nseg0.ts\n"},
        {"https://m.example/data.m3u8", "#EXTINF:1,\ndata:video/mp2t,AAAA\n"},
        {"https://m.example/master.m3u8",
         "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nok.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=2\nfile.m3u8\n"},
        {"https://m.example/rendition.m3u8", "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",URI=\"key.m3u8\"\n"},
        {"https://m.example/clean-master.m3u8", "#EXT-X-STREAM-INF:BANDWIDTH=1\nok.m3u8\n"},
    };
    // Stands in for the network: an address missing from the map behaves like a failed fetch.
    auto fetch = [&](const std::string& url) -> std::optional<std::string> {
        auto it = served.find(url);
        return it == served.end() ? std::nullopt : std::optional(it->second);
    };
    // The master's first variant is fine and its second is not, so the search must go on past a
    // good one. The rendition case needs a nested read: rendition.m3u8 names key.m3u8, which names
    // the file. References are reported as written, capitals included, but without the line's
    // carriage return.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"https://m.example/ok.m3u8", std::nullopt},
        {"https://m.example/clean-master.m3u8", std::nullopt},
        {"https://m.example/missing.m3u8", std::nullopt},  // the player reports it
        {"https://m.example/file.m3u8", "file:///outside/media.fifo"},
        {"https://m.example/upper.m3u8", "FILE:///etc/passwd"},
        {"https://m.example/key.m3u8", "file:///etc/key"},
        {"https://m.example/data.m3u8", "data:video/mp2t,AAAA"},
        {"https://m.example/master.m3u8", "file:///outside/media.fifo"},
        {"https://m.example/rendition.m3u8", "file:///etc/key"},
    };
    for (const auto& [url, refused] : cases) EXPECT_EQ(firstNonWebReference(url, fetch), refused) << url;
}

// The base64 marker selects the decoding; without it the payload is percent-decoded, so "a%20b"
// gives "a b". A URL with no comma has no payload and gives no value.
TEST(BackgroundImage, DataURLs) {
    EXPECT_EQ(dataURLBytes("data:image/png;base64,SGVsbG8="), "Hello");
    EXPECT_EQ(dataURLBytes("data:,a%20b"), "a b");
    EXPECT_FALSE(dataURLBytes("data:nocomma"));
}

// The feature name must equal the service name the tests pass to getCommandInstance and
// calls.send.
constexpr const char* kConfig = R"(<widget id="org.lanthorn.mediatest" version="1.0">
    <feature name="StreamingMedia"><param name="ios-package" value="StreamingMedia"/></feature>
</widget>)";

// Creates the media files once for the suite, then gives each test its own application with copies
// in Documents. Tests that need a player to stay open switch to sinks that keep real time.
class StreamingMediaTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        displayed = gtk_init_check();
        // Leaves made false, so where there is a display the tests fail in SetUp instead of
        // passing without having played anything.
        if (!MediaPipeline::initializeGStreamer()) return;
        media = new TempDir;
        // audiotestsrc puts 1024 samples in a buffer by default, so 11 buffers at 44100 Hz last
        // 0.26 s and 130 last 3.02 s. The video's 8 frames at 25 per second last 0.32 s.
        const std::string dir = media->path().string();
        // 0.25 s and 3 s of tone, a short video, and bytes that are no media.
        made = makeMedia("audiotestsrc num-buffers=11 ! audio/x-raw,rate=44100,channels=1 ! wavenc ! filesink location=" +
                         dir + "/short.wav") &&
               makeMedia("audiotestsrc num-buffers=130 ! audio/x-raw,rate=44100,channels=1 ! wavenc ! filesink location=" +
                         dir + "/long.wav") &&
               makeMedia("videotestsrc num-buffers=8 ! video/x-raw,width=160,height=120,framerate=25/1 ! theoraenc ! "
                         "oggmux ! filesink location=" + dir + "/clip.ogv") &&
               makeMedia("audiotestsrc num-buffers=11 ! taginject tags=\"title=Chime\" ! audioconvert ! vorbisenc ! "
                         "oggmux ! filesink location=" + dir + "/titled.ogg");
        std::ofstream(media->path() / "garbage.mp4", std::ios::binary) << std::string(4096, '\x5a');
    }
    static void TearDownTestSuite() {
        // media is still null if GStreamer could not start; deleting null does nothing.
        delete media;
        media = nullptr;
    }
    void SetUp() override {
        // A missing display skips the test, but missing media fails it.
        if (!displayed) GTEST_SKIP() << "no display";
        ASSERT_TRUE(made) << "the test media could not be made";
        app.factory.add<StreamingMedia>();
        app.load();
        MainLoop::runPending();
        plugin = std::dynamic_pointer_cast<StreamingMedia>(app.controller->getCommandInstance("StreamingMedia"));
        ASSERT_TRUE(plugin);
        // Into the application's Documents, where a page may name them.
        for (const char* name : {"short.wav", "long.wav", "clip.ogv", "titled.ogg", "garbage.mp4"})
            fs::copy_file(media->path() / name, app.paths->documents() / name);
        // Fast sinks are the default, so a test that only waits for the end does not last as long
        // as the media.
        silent(false);
    }
    void TearDown() override {
        // TearDown also runs after a skipped or failed SetUp, when plugin may still be null.
        // Disposing here closes a player the test left open while the application still exists.
        if (plugin) plugin->dispose();
    }
    std::string doc(const char* name) const { return (app.paths->documents() / name).string(); }
    // Sinks that need no device; `sync` plays in real time.
    void silent(bool sync) {
        // These are factories, so a pipeline can ask for sinks of its own. The flag is captured by
        // value because the lambdas outlive this call.
        plugin->setSinks({[sync] { return fakeSink(sync); }, [sync] { return fakeSink(sync); }});
    }
    RecordingPresenter& presenter() { return app.hostView.recordingPresenter; }

    static inline bool displayed = false;
    static inline bool made = false;
    static inline TempDir* media = nullptr;
    // Members are built in this order and destroyed in reverse: calls is built on app, and plugin
    // is released before both.
    TestApp app{kConfig};
    PluginCalls calls{app};
    std::shared_ptr<StreamingMedia> plugin;
};

TEST_F(StreamingMediaTest, TheEndClosesThePlayerAndAnswersTrue) {
    for (const char* action : {"playAudio", "playVideo"}) {
        SCOPED_TRACE(action);
        // The presenter's record spans both rounds of the loop, so it is emptied for the exact
        // comparison below.
        presenter().calls.clear();
        LogCapture log;
        const std::string id = calls.send("StreamingMedia", action, {doc(std::string(action) == "playAudio" ? "short.wav" : "clip.ogv"), Value::object()});
        Answer a = calls.wait(id, 60);
        // Status 1 is the Ok status, the same number as in the end-of-playback table.
        EXPECT_EQ(a.status, 1);
        EXPECT_EQ(a.message, true);
        EXPECT_FALSE(a.keep);
        EXPECT_FALSE(plugin->hasPlayer());
        // One dismissal only: cleanup empties the session first, so the onDismissed it triggers
        // does not close or answer again.
        EXPECT_EQ(presenter().calls, (std::vector<std::string>{"present", "dismiss"}));
        EXPECT_TRUE(presenter().stack.empty());
        EXPECT_TRUE(log.contains(fmt(StreamingMedia::kFinishLog, 1, "(null)")));
        EXPECT_TRUE(log.contains(StreamingMedia::kCleanupLog));
    }
}

TEST_F(StreamingMediaTest, WithoutAutoCloseTheEndAnswersNothing) {
    const std::string id = calls.send("StreamingMedia", "playAudio", {doc("short.wav"), {{"shouldAutoClose", false}}});
    ASSERT_TRUE(MainLoop::runUntil([&] { return !plugin->isPlaying(); }, 60));
    // The condition never holds, so this just runs the main loop for 0.3 s and gives a wrong, late
    // answer time to show up.
    MainLoop::runUntil([] { return false; }, 0.3);
    EXPECT_FALSE(calls.answer(id));
    EXPECT_TRUE(plugin->hasPlayer());
    EXPECT_EQ(presenter().stack.size(), 1u);
    // Closing it now answers false, once.
    ASSERT_TRUE(presenter().pressEscape());
    // Escape reaches userClosed through onDismissed. The play command is still stored from before
    // the end, so it is the one answered.
    Answer a = calls.wait(id);
    EXPECT_EQ(a.status, 1);
    EXPECT_EQ(a.message, false);
    EXPECT_FALSE(plugin->hasPlayer());
}

// The first two cases fail before a pipeline exists and are answered by play itself. The garbage
// file passes the location check and fails in GStreamer, so its answer comes through finish. With
// shouldAutoClose false, this also shows that a failure closes the player regardless.
TEST_F(StreamingMediaTest, FailuresAnswerWithTheirText) {
    struct Case {
        std::string url;
        std::string message;  // empty: GStreamer's own text
    } cases[] = {
        {doc("absent.wav"), fmt(kMediaNotFound, doc("absent.wav"))},
        {"/etc/hostname", fmt(kMediaNotFound, "/etc/hostname")},
        {doc("garbage.mp4"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        LogCapture log;
        Answer a = calls.wait(calls.send("StreamingMedia", "playVideo", {c.url, {{"shouldAutoClose", false}}}), 60);
        EXPECT_EQ(a.status, 9);
        ASSERT_TRUE(a.message.is_string());
        // Only the GStreamer failure writes kFailedLog, and its exact text is not fixed, so the
        // test compares the log with the answer.
        if (!c.message.empty()) {
            EXPECT_EQ(a.message, c.message);
        } else {
            EXPECT_FALSE(a.message.get<std::string>().empty());
            EXPECT_TRUE(log.contains(fmt(StreamingMedia::kFailedLog, a.message.get<std::string>())));
        }
        EXPECT_FALSE(plugin->hasPlayer());
        EXPECT_TRUE(presenter().stack.empty());
    }
}

TEST_F(StreamingMediaTest, StopAudioPausesAndTakesTheAnswerOver) {
    // In real time the 3-second tone is still playing when the stop arrives; with fast sinks it
    // could already have ended.
    silent(true);
    const std::string play = calls.send("StreamingMedia", "playAudio", {doc("long.wav"), Value::object()});
    const std::string stop = calls.send("StreamingMedia", "stopAudio");
    EXPECT_TRUE(plugin->hasPlayer());
    EXPECT_FALSE(plugin->isPlaying());
    MainLoop::runUntil([] { return false; }, 0.3);
    EXPECT_FALSE(calls.answer(stop));
    // 10 seconds is past the end of the 3-second file. The player is paused at this point, so the
    // end is reached only after the space key resumes it.
    plugin->seekBy(10);  // to the end (clamped)
    ASSERT_NE(plugin->screen(), nullptr);
    EXPECT_TRUE(plugin->screen()->pressKey(GDK_KEY_space));
    EXPECT_TRUE(plugin->isPlaying());
    // The stop command replaced the play as the one to answer, so the normal end gives its true to
    // stop.
    Answer a = calls.wait(stop, 60);
    EXPECT_EQ(a.status, 1);
    EXPECT_EQ(a.message, true);
    EXPECT_FALSE(calls.answer(play)) << "the play's callback was moved";
}

TEST_F(StreamingMediaTest, ANewPlayClosesThePreviousOne) {
    silent(true);
    // The sound file is also played through playVideo, so replacing a player is tested for both
    // kinds with the same long file.
    for (const char* first : {"playAudio", "playVideo"}) {
        SCOPED_TRACE(first);
        presenter().calls.clear();
        const std::string one = calls.send("StreamingMedia", first, {doc("long.wav"), Value::object()});
        ASSERT_TRUE(plugin->hasPlayer());
        // Capturing starts after the first play, so the cleanup line found below can only come
        // from the second play or later.
        LogCapture log;
        const std::string two = calls.send("StreamingMedia", "playAudio", {doc("short.wav"), {{"bgColor", "red"}}});
        EXPECT_TRUE(log.contains(StreamingMedia::kCleanupLog));
        // Checked straight after the second play: the old screen has to be gone already, leaving
        // just the new one.
        EXPECT_EQ(presenter().stack.size(), 1u);
        Answer a = calls.wait(two, 60);
        EXPECT_EQ(a.message, true);
        MainLoop::runUntil([] { return false; }, 0.3);
        EXPECT_FALSE(calls.answer(one)) << "a replaced player answers nothing";
        // The order matters: the first screen is dismissed before the second is presented, so the
        // two never overlap.
        EXPECT_EQ(presenter().calls, (std::vector<std::string>{"present", "dismiss", "present", "dismiss"}));
    }
}

TEST_F(StreamingMediaTest, KeysDriveThePlayer) {
    silent(true);
    const std::string id = calls.send("StreamingMedia", "playVideo", {doc("long.wav"), Value::object()});
    PlayerScreen* screen = plugin->screen();
    ASSERT_NE(screen, nullptr);
    // pressKey returns whether the key was handled. Space reaches togglePlay, the arrows are
    // accepted, and the letter a is not.
    EXPECT_TRUE(screen->pressKey(GDK_KEY_space));
    EXPECT_FALSE(plugin->isPlaying());
    EXPECT_TRUE(screen->pressKey(GDK_KEY_space));
    EXPECT_TRUE(plugin->isPlaying());
    EXPECT_TRUE(screen->pressKey(GDK_KEY_Right));
    EXPECT_TRUE(screen->pressKey(GDK_KEY_Left));
    EXPECT_FALSE(screen->pressKey(GDK_KEY_a));
    // Goes the long way round: the presenter dismisses the screen, onDismissed calls userClosed,
    // and that answers false.
    plugin->close();  // the close button
    Answer a = calls.wait(id);
    EXPECT_EQ(a.message, false);
    MainLoop::runUntil([] { return false; }, 0.2);
    const auto order = calls.answerOrder();
    // userClosed and the cleanup it runs both touch the presenter; the count shows that still only
    // one answer results.
    EXPECT_EQ(std::count(order.begin(), order.end(), id), 1);
}

TEST_F(StreamingMediaTest, AudioBackgroundImageArrivesLater) {
    // Real time keeps the player open for about 3 seconds, which leaves the image time to load.
    silent(true);
    // A 1x1 PNG.
    const std::string png = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
    calls.send("StreamingMedia", "playAudio", {doc("long.wav"), {{"bgImage", png}, {"bgImageScale", "aspectStretch"}}});
    ASSERT_NE(plugin->screen(), nullptr);
    // The image is delivered by a callback, so the main loop has to run. The screen is fetched
    // anew on each pass because it is null once the player has closed.
    EXPECT_TRUE(MainLoop::runUntil([&] { return plugin->screen() && plugin->screen()->hasBackgroundImage(); }, 30));
}

TEST_F(StreamingMediaTest, TheWindowShowsTheMediasTitleWhilePlaying) {
    // Without auto close the screen survives the end, so the title can be read once playback has
    // stopped.
    const std::string id = calls.send("StreamingMedia", "playAudio", {doc("titled.ogg"), {{"shouldAutoClose", false}}});
    ASSERT_NE(plugin->screen(), nullptr);
    // The recording presenter shows nothing; a window of the test's own holds the screen.
    GtkWidget* window = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(window), "Application");
    gtk_window_set_child(GTK_WINDOW(window), gtkWidget(plugin->screen()->view()));
    ASSERT_TRUE(MainLoop::runUntil([&] { return !plugin->isPlaying(); }, 60));
    // The title tag in the file travels from the pipeline's onTitle through showTitle to the
    // screen, which passes it on to the window that holds it.
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "Chime");
    plugin->close();
    EXPECT_EQ(calls.wait(id).message, false);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "Application") << "the title it had before";
    // GTK keeps its own reference to a top-level window, so it lives on until it is destroyed
    // explicitly.
    gtk_window_destroy(GTK_WINDOW(window));
}

// The sinks a user gets: frames through the appsink onto the screen, the
// desktop's audio output (or the silent clock when the machine has none).
TEST_F(StreamingMediaTest, RealSinksPlayToTheEnd) {
    // Empty factories replace the fake sinks that SetUp installed, so the pipeline picks its own
    // outputs.
    plugin->setSinks({});
    int frames = 0;
    const std::string id = calls.send("StreamingMedia", "playVideo", {doc("clip.ogv"), Value::object()});
    ASSERT_NE(plugin->screen(), nullptr);
    // The player closes itself at the end and takes the screen with it, so the frame count is
    // copied on each pass while the screen still exists. Reading it after the loop would be too
    // late.
    MainLoop::runUntil([&] {
        if (plugin->screen()) frames = plugin->screen()->framesShown();
        return calls.answer(id).has_value();
    }, 60);
    Answer a = calls.wait(id, 60);
    EXPECT_EQ(a.message, true);
    EXPECT_GT(frames, 0);
    // A second play in the same test covers the audio output, since clip.ogv was made without
    // sound.
    Answer b = calls.wait(calls.send("StreamingMedia", "playAudio", {doc("short.wav"), Value::object()}), 60);
    EXPECT_EQ(b.message, true);
}

}  // namespace
}  // namespace ltn
