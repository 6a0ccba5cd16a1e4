/*
 * Drives the NativeStorage plugin through a test application, sending actions as a page would and
 * checking the status and message of the answers. Tests of the stored data also open UserDefaults
 * directly on the same paths, so they see what reached the disk and not what the plugin remembers.
 * Within a test the order of calls matters, because later reads depend on earlier writes and on
 * the suite selected last. The final test needs no application and checks the text form of values
 * alone.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "support/PluginCalls.hpp"
#include "platform/UserDefaults.hpp"
#include "plugins/storage/NativeStorage.hpp"

namespace ltn {
namespace {
using namespace test;
namespace fs = std::filesystem;

constexpr const char* kConfig = R"(<widget id="org.lanthorn.nativestoragetest">
    <feature name="NativeStorage"><param name="ios-package" value="NativeStorage"/></feature>
</widget>)";

// A successful initWithSuiteName answers kNoResult, not kOk.
constexpr int kNoResult = 0, kOk = 1, kError = 9;

class NativeStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.factory.add<NativeStorage>();
        app.load();
        // Runs what loading left on the main loop, so no test starts with that work pending.
        MainLoop::runPending();
    }
    Answer call(const std::string& action, Value args = Value::array()) {
        return calls.call("NativeStorage", action, std::move(args));
    }
    // Uses EXPECT throughout, so a table of cases goes on after a failed one; the action and
    // arguments in the output tell which it was.
    void expectCall(const std::string& action, Value args, int status, const Value& message) {
        Answer a = call(action, args);
        EXPECT_EQ(a.status, status) << action << args.dump() << " -> " << a.message.dump();
        EXPECT_EQ(a.message, message) << action << args.dump();
        // Numbers keep their kind on the way to the page.
        EXPECT_EQ(a.message.is_number_float(), message.is_number_float()) << action << args.dump();
    }

    TestApp app{kConfig};
    // Holds on to `app`, so it must be declared after it: built later, destroyed earlier.
    PluginCalls calls{app};
};

TEST_F(NativeStorageTest, TypedWritesAndReadsFollowThePlatformRules) {
    // The rows share one store and build on each other: "42 apples" is stored as 42, which getInt
    // reads back as a number and getString as "42". In the arguments a braced list is an array,
    // but {{"a", 1}} is an object, since its every element is a pair that starts with a string.
    struct Case {
        std::string action;
        Value args;
        int status;
        Value message;
    } cases[] = {
        // Writes answer what they stored.
        {"putBoolean", {"flag", false}, kOk, false},
        {"getBoolean", {"flag"}, kOk, false},
        {"getBoolean", {"never-written"}, kOk, false},
        {"putInt", {"count", "42 apples"}, kOk, 42},
        {"getInt", {"count"}, kOk, 42},
        {"putInt", {"truncated", 3.9}, kOk, 3},
        {"putInt", {"nothing", "apples"}, kOk, 0},
        {"getInt", {"never-written"}, kOk, 0},
        {"putDouble", {"ratio", "2.5e1x"}, kOk, 25.0},
        {"getDouble", {"ratio"}, kOk, 25.0},
        {"getDouble", {"never-written"}, kOk, 0.0},
        {"putString", {"digits", "123"}, kOk, "123"},
        {"getInt", {"digits"}, kOk, 123},
        {"getBoolean", {"digits"}, kOk, true},
        {"putString", {"object", {{"a", 1}}}, kOk, {{"a", 1}}},
        // Text forms: numbers in decimal, booleans as 1/0, containers none.
        {"getString", {"count"}, kOk, "42"},
        {"getString", {"ratio"}, kOk, "25"},
        {"getString", {"flag"}, kOk, "0"},
        {"getString", {"object"}, kOk, nullptr},
        {"getString", {"never-written"}, kOk, nullptr},
        {"getItem", {"count"}, kOk, "42"},
        {"getItem", {"object"}, kError, 2},
        {"getItem", {"never-written"}, kError, 2},
        {"setItem", {"item", "{\"x\":1}"}, kOk, "{\"x\":1}"},
        {"setItem", {"item", nullptr}, kError, 3},
        {"getItem", {"item"}, kOk, "{\"x\":1}"},
        {"remove", {"item"}, kOk, nullptr},
        {"getItem", {"item"}, kError, 2},
        // Missing keys touch nothing.
        {"setItem", Value::array(), kError, 3},
        {"getItem", {nullptr}, kError, 3},
        {"putInt", {nullptr, 1}, kError, "Reference was null"},
        {"getString", Value::array(), kError, "Reference was null"},
        {"remove", {7}, kError, "Reference was null"},
        {"putBoolean", {"flag"}, kError, "Value was null"},
        {"getBoolean", {"flag"}, kOk, false},
        {"keys", Value::array(), kOk, {"count", "digits", "flag", "nothing", "object", "ratio", "truncated"}},
    };
    // Must run in table order: the closing `keys` row lists what the earlier rows left behind,
    // without "item", which was removed, and without "never-written", which reads did not create.
    for (const auto& c : cases) expectCall(c.action, c.args, c.status, c.message);
}

TEST_F(NativeStorageTest, ReadsOfKnownValuesAnswerAtOnceAndNeverOvertakeAWrite) {
    expectCall("putString", {"name", "Ada"}, kOk, "Ada");
    expectCall("getString", {"name"}, kOk, "Ada");  // read from the file once
    // Now known: answered inside the queue's pass, with no worker in between
    // (an answer from a worker would wait for a later main-loop turn).
    for (const char* action : {"getString", "getItem"}) {
        auto& queue = app.controller->commandQueue();
        // The action name doubles as the command's id, under which the answer is looked up below.
        queue.enqueueCommandBatch(Value::array({wire(action, "NativeStorage", action, {"name"})}).dump());
        queue.executePending();
        auto answer = calls.answer(action);
        ASSERT_TRUE(answer) << action;
        EXPECT_EQ(answer->message, "Ada");
    }
    // A read sent behind a write waits for it, and sees it.
    calls.send("NativeStorage", "putString", {"name", "Grace"});
    // Only the read is waited for; had it overtaken the write, it would answer "Ada".
    const std::string read = calls.send("NativeStorage", "getString", {"name"});
    EXPECT_EQ(calls.wait(read).message, "Grace");
    // Another process writing the file is seen at once.
    ASSERT_TRUE(UserDefaults::standard(app.controller->appPaths())->set("name", "Edsger"));
    // A value remembered from the last read would still be "Grace" here.
    EXPECT_EQ(call("getString", {"name"}).message, "Edsger");
}

TEST_F(NativeStorageTest, WritesAreInTheApplicationStoreOnDisk) {
    ASSERT_EQ(call("putString", {"name", "ada"}).status, kOk);
    // A new connection to the file sees it: it is committed, not cached.
    EXPECT_EQ(UserDefaults::standard(*app.paths)->get("name"), Value("ada"));
}

TEST_F(NativeStorageTest, ClearEmptiesTheSelectedStoreAndNeverTheHostKeys) {
    auto host = UserDefaults::host(*app.paths);
    ASSERT_TRUE(host->set("LTNUUID", "HOST-ID"));
    ASSERT_EQ(call("putString", {"app-key", "kept"}).status, kOk);

    // From here on the plugin's calls go to the suite; the application's store is reachable only
    // through UserDefaults.
    expectCall("initWithSuiteName", {"group.org.example"}, kNoResult, nullptr);
    ASSERT_EQ(call("putString", {"suite-key", "gone"}).status, kOk);
    expectCall("keys", Value::array(), kOk, {"suite-key"});
    // A suite does not fall back to the application's store for keys it lacks.
    expectCall("getString", {"app-key"}, kOk, nullptr);
    expectCall("clear", Value::array(), kOk, nullptr);
    expectCall("keys", Value::array(), kOk, Value::array());

    auto standard = UserDefaults::standard(*app.paths);
    EXPECT_EQ(standard->get("app-key"), Value("kept"));
    EXPECT_EQ(host->get("LTNUUID"), Value("HOST-ID"));
    // Clearing removes the keys but leaves the suite's file in place.
    EXPECT_TRUE(fs::exists(app.paths->configRoot() / "defaults" / "group.org.example.sqlite"));
}

TEST_F(NativeStorageTest, TheApplicationStoreNeverShowsHostKeys) {
    ASSERT_TRUE(UserDefaults::host(*app.paths)->set("LTNUUID", "HOST-ID"));
    expectCall("keys", Value::array(), kOk, Value::array());
    // Answers null, just as for a key that was never written, so the page cannot tell that the
    // host has it.
    expectCall("getString", {"LTNUUID"}, kOk, nullptr);
    expectCall("clear", Value::array(), kOk, nullptr);
    EXPECT_EQ(UserDefaults::host(*app.paths)->get("LTNUUID"), Value("HOST-ID"));
}

TEST_F(NativeStorageTest, SuiteNamesThatAreNotFileNamesAreRefused) {
    for (const Value& name : {Value("../escape"), Value("a/b"), Value(".."), Value("")}) {
        expectCall("initWithSuiteName", {name}, kError, "Invalid SuiteName");
    }
    expectCall("initWithSuiteName", Value::array(), kError, "Reference or SuiteName was null");
    // The application's store is still the selected one.
    ASSERT_EQ(call("putString", {"k", "v"}).status, kOk);
    EXPECT_EQ(UserDefaults::standard(*app.paths)->get("k"), Value("v"));
    // This is where "../escape" would land when resolved from the "defaults" folder.
    EXPECT_FALSE(fs::exists(app.paths->configRoot() / "escape.sqlite"));
}

TEST_F(NativeStorageTest, ASuiteNeverFollowsALinkPlantedInItsPlace) {
    const fs::path folder = app.paths->configRoot() / "defaults";
    const fs::path outside = app.dir.path() / "outside.sqlite";
    fs::create_directories(folder);
    // The link's target does not exist, so an open that followed the link would create it.
    fs::create_symlink(outside, folder / "planted.sqlite");
    // The name itself is valid, so selecting the suite succeeds; the refusal shows at the first
    // write.
    expectCall("initWithSuiteName", {"planted"}, kNoResult, nullptr);
    expectCall("putString", {"k", "v"}, kError, "Write has failed");
    // The companion files are checked too, as SQLite names them after the database it opens.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) EXPECT_FALSE(fs::exists(outside.string() + suffix)) << suffix;
}

TEST_F(NativeStorageTest, AnUnwritableStoreAnswersWithTheWriteErrors) {
    // A file where the store's folder would be makes every write fail.
    fs::remove_all(app.paths->configRoot());
    // The temporary stream is closed at the end of the statement, so the file is in place before
    // the first call.
    std::ofstream(app.paths->configRoot().string()) << "not a folder";
    expectCall("putString", {"k", "v"}, kError, "Write has failed");
    // setItem reports failure as a number where putString uses text.
    expectCall("setItem", {"k", "v"}, kError, 1);
    // Fails although "k" was never stored: a missing key does not hide a store that cannot be
    // written.
    expectCall("remove", {"k"}, kError, "Remove has failed");
    expectCall("clear", Value::array(), kError, "Clear has failed");
}

TEST(NativeStorageText, StoredValuesReadAsText) {
    EXPECT_EQ(NativeStorage::stringForm("s"), "s");
    EXPECT_EQ(NativeStorage::stringForm(true), "1");
    EXPECT_EQ(NativeStorage::stringForm(-12), "-12");
    // The shortest text that reads back as the same number, not 0.1000000000000000055.
    EXPECT_EQ(NativeStorage::stringForm(0.1), "0.1");
    EXPECT_EQ(NativeStorage::stringForm(1e21), "1e+21");
    // Arrays and binary data have no text form, which differs from an empty string.
    EXPECT_EQ(NativeStorage::stringForm(Value::array()), std::nullopt);
    EXPECT_EQ(NativeStorage::stringForm(Value::binary({1})), std::nullopt);
}

}  // namespace
}  // namespace ltn
