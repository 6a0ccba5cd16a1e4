/*
 * Runs a FileWatcher over a real temporary folder and config file. Each test changes something on
 * disk, then runs the main loop until the watcher's callback adds a path to the fixture's list.
 * The last test needs no disk and checks only which file names are ignored.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/FileWatcher.hpp"
#include "platform/MainLoop.hpp"
#include "support/TestSupport.hpp"

namespace ltn {
namespace {
namespace fs = std::filesystem;
using namespace test;

// Generous: file events and timers are real here.
constexpr double kWaitSeconds = 10;

// The temporary stream is closed at the end of the statement, so the text is written out before
// the caller goes on. An existing file is truncated first.
void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

class FileWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(www() / "css");
        writeFile(www() / "index.html", "<p>one</p>");
        writeFile(config(), "<widget/>");
    }
    fs::path www() const { return dir.path() / "www"; }
    fs::path config() const { return dir.path() / "config.xml"; }
    // The callback writes to the fixture through this, so the watcher must not outlive the test.
    std::unique_ptr<FileWatcher> watch(unsigned quietMs = FileWatcher::kDefaultQuietMs) {
        return std::make_unique<FileWatcher>(std::vector<fs::path>{www(), config()}, [this](const fs::path& p) {
            reported.push_back(p);
        }, quietMs);
    }
    // Waits for the next report; its path, or empty when none came.
    fs::path nextReport() {
        // Counts from the moment of the call, so reports already in the list don't satisfy the
        // wait. If several arrive together, the last is returned.
        const std::size_t before = reported.size();
        if (!MainLoop::runUntil([&] { return reported.size() > before; }, kWaitSeconds)) return {};
        return reported.back();
    }

    TempDir dir;
    std::vector<fs::path> reported;
};

TEST_F(FileWatcherTest, ChangesAnywhereBelowTheFolderAndToTheFileAreReported) {
    auto watcher = watch();
    EXPECT_EQ(watcher->watchedCount(), 3u) << "www, www/css and config.xml";
    const struct {
        const char* what;
        std::function<void()> change;
        fs::path expected;
    } steps[] = {
        {"a page rewritten", [&] { writeFile(www() / "index.html", "<p>two</p>"); }, www() / "index.html"},
        {"a file in a subfolder", [&] { writeFile(www() / "css/app.css", "p{}"); }, www() / "css/app.css"},
        {"a folder made after the start", [&] { fs::create_directories(www() / "js/lib"); }, www() / "js"},
        {"a file in that new folder", [&] { writeFile(www() / "js/lib/x.js", "1"); }, www() / "js/lib/x.js"},
        {"a file removed", [&] { fs::remove(www() / "css/app.css"); }, www() / "css/app.css"},
        {"config.xml rewritten", [&] { writeFile(config(), "<widget id='x'/>"); }, config()},
        {"config.xml replaced by a rename", [&] {
             writeFile(dir.path() / "config.new", "<widget id='y'/>");
             fs::rename(dir.path() / "config.new", config());
         }, config()},
        {"a folder removed and made again", [&] {
             fs::remove_all(www() / "js");
             // Takes the report of the removal first; otherwise the next wait could return it in
             // place of the one for the new folder.
             ASSERT_FALSE(nextReport().empty());
             fs::create_directories(www() / "js");
             ASSERT_EQ(nextReport(), www() / "js");
             writeFile(www() / "js/again.js", "2");
         }, www() / "js/again.js"},
    };
    // Order matters: later steps work on files and folders that earlier ones made.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(nextReport(), step.expected);
    }
}

TEST_F(FileWatcherTest, ABurstOfChangesIsReportedTogether) {
    auto watcher = watch(300);
    for (int i = 0; i < 20; ++i) writeFile(www() / "index.html", std::to_string(i));
    EXPECT_EQ(nextReport(), www() / "index.html");
    // The condition is never true, so the loop runs for the full 0.6 seconds, twice the 300 ms
    // quiet time, to let late reports in.
    MainLoop::runUntil([] { return false; }, 0.6);
    EXPECT_LT(reported.size(), 20u);
}

TEST(FileWatcher, EditorLitterIsNoChange) {
    for (const char* name : {".index.html.swp", "index.html~", "#index.html#", "4913", "app.js.swx", "x.tmp", ".git"})
        EXPECT_TRUE(FileWatcher::isEditorLitter(name)) << name;
    // Near misses: "swp" has no dot before it, and "tmp.js" has tmp at the wrong end.
    for (const char* name : {"index.html", "app.js", "swp", "tmp.js", "config.xml"})
        EXPECT_FALSE(FileWatcher::isEditorLitter(name)) << name;
}

}  // namespace
}  // namespace ltn
