/*
 * Checks a key-value store that keeps JSON-like values in an SQLite file, using real files in a
 * temporary folder. The fixture supplies a fresh path, and the tests open one or more stores on
 * it, so that what one connection writes is judged by what another reads back. Along with stored
 * values, they cover the read cache, the journal mode, parallel writers, a path that cannot be
 * opened and the mapping of suite names to files.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <thread>

#include "platform/AppPaths.hpp"
#include "platform/UserDefaults.hpp"
#include "support/TestSupport.hpp"

namespace ltn {
namespace {
using namespace test;
namespace fs = std::filesystem;

class UserDefaultsTest : public ::testing::Test {
protected:
    // Must stay above file: members are initialised in declaration order, and file is built from
    // dir.path().
    TempDir dir;
    // The fixture does not create the store folder, so a successful set() depends on UserDefaults
    // making it.
    fs::path file = dir.path() / "store" / "defaults.sqlite";
};

TEST_F(UserDefaultsTest, EveryValueKindSurvivesReopening) {
    // The explicit length keeps the NUL in the tenth-byte string (3 + 1 + 6 bytes); built from the
    // bare literal it would end at "nul".
    const Value values[] = {
        true,
        false,
        0,
        -5,
        std::numeric_limits<std::int64_t>::min(),
        std::numeric_limits<std::uint64_t>::max(),
        3.5,
        2.0,
        "text",
        "",
        std::string("nul\0inside", 10),
        Value::binary({0, 1, 254, 255}),
        Value::binary({}),
        Value::array({1, "a", nullptr, 2.5, false}),
        Value{{"nested", {{"bytes", Value::binary({9, 8})}, {"n", 1.0}}}},
        Value::array(),
        Value::object(),
        nullptr,
    };
    {
        // The inner scope closes this store first, so the values below come from the file and not
        // from this object's cache.
        UserDefaults store(file);
        for (std::size_t i = 0; i < std::size(values); ++i) ASSERT_TRUE(store.set("k" + std::to_string(i), values[i]));
    }
    UserDefaults reopened(file);
    for (std::size_t i = 0; i < std::size(values); ++i) {
        auto v = reopened.get("k" + std::to_string(i));
        // Presence is checked apart from the value, because a stored null must come back as a
        // present null, while a key that was never set gives no value.
        ASSERT_TRUE(v.has_value()) << values[i].dump();
        // Equality compares numbers by value, so an integer 2 would pass for 2.0; the kind checks
        // that follow catch such a loss.
        EXPECT_EQ(*v, values[i]);
        // Kinds stay apart: 2.0 is no integer, false is no 0.
        EXPECT_EQ(v->is_number_float(), values[i].is_number_float()) << values[i].dump();
        EXPECT_EQ(v->is_boolean(), values[i].is_boolean()) << values[i].dump();
    }
    EXPECT_FALSE(reopened.get("absent").has_value());
}

TEST_F(UserDefaultsTest, WritesReplaceRemoveAndClear) {
    UserDefaults store(file);
    UserDefaults other(file);  // a second connection sees each committed write at once
    ASSERT_TRUE(store.set("b", 1));
    ASSERT_TRUE(store.set("a", "x"));
    ASSERT_TRUE(store.set("a", "y"));
    EXPECT_EQ(other.get("a"), Value("y"));
    // Keys come back sorted, not in order of writing: "b" was set first. The key written twice is
    // listed once.
    EXPECT_EQ(other.keys(), (std::vector<std::string>{"a", "b"}));
    ASSERT_TRUE(store.remove("a"));
    // Removing a key that does not exist counts as success; false is kept for a store that fails.
    ASSERT_TRUE(store.remove("never-there"));
    EXPECT_FALSE(other.get("a").has_value());
    ASSERT_TRUE(store.clear());
    EXPECT_TRUE(other.keys().empty());
}

TEST_F(UserDefaultsTest, TheReadCacheAnswersAsTheFileDoes) {
    UserDefaults store(file);
    UserDefaults other(file);  // stands in for another process
    ASSERT_TRUE(store.set("k", 1));
    EXPECT_FALSE(store.cached("k")) << "nothing is cached before a read";
    EXPECT_EQ(store.get("k"), Value(1));
    // cached() has two layers: an empty outer optional means the cache cannot answer, an empty
    // inner one means the key is known to be absent.
    EXPECT_EQ(store.cached("k"), std::optional<std::optional<Value>>(Value(1)));
    EXPECT_FALSE(store.get("absent"));
    ASSERT_TRUE(store.cached("absent"));
    EXPECT_FALSE(*store.cached("absent")) << "absence is remembered too";

    ASSERT_TRUE(other.set("k", 2));
    // No read by store comes in between, so cached() itself has to notice the other connection's
    // commit.
    EXPECT_FALSE(store.cached("k")) << "another connection committed";
    EXPECT_EQ(store.get("k"), Value(2));
    ASSERT_TRUE(store.set("k", 3));
    EXPECT_FALSE(store.cached("k")) << "a write drops the key until the next read";
    EXPECT_EQ(store.get("k"), Value(3));
    ASSERT_TRUE(store.remove("k"));
    EXPECT_FALSE(store.get("k"));

    // Kinds that change on the way through the file read back the same from the cache.
    ASSERT_TRUE(store.set("u", Value(std::uint64_t{5})));
    ASSERT_TRUE(store.set("big", std::string(20000, 'b')));
    // The comparison uses what get() returned, not the unsigned 5 that was set, since the number's
    // kind may differ after the file.
    const auto u = store.get("u");
    EXPECT_EQ(store.cached("u"), std::optional<std::optional<Value>>(u));
    EXPECT_EQ(store.get("big")->get<std::string>().size(), 20000u);
    EXPECT_FALSE(store.cached("big")) << "large values are read from the file";
    ASSERT_TRUE(store.clear());
    EXPECT_FALSE(store.cached("u"));
}

TEST_F(UserDefaultsTest, StoreFileIsAWriteAheadLoggedDatabase) {
    // The temporary store is destroyed at the end of this statement, before the plain SQLite
    // connection opens the file. WAL mode is recorded in the database itself, so a later
    // connection reports it.
    ASSERT_TRUE(UserDefaults(file).set("k", 1));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &s, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "wal");
    sqlite3_finalize(s);
    sqlite3_close(db);
}

TEST_F(UserDefaultsTest, ParallelWritersLoseNothing) {
    UserDefaults store(file);
    UserDefaults second(file);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Even threads write through one connection and odd ones through the other, so there
            // is contention both within an object and between two.
            UserDefaults& target = t % 2 ? store : second;
            for (int i = 0; i < 20; ++i) EXPECT_TRUE(target.set("t" + std::to_string(t) + "-" + std::to_string(i), i));
        });
    }
    for (auto& t : threads) t.join();
    // Each thread uses its own key prefix, so 4 threads with 20 keys must leave exactly 80.
    EXPECT_EQ(UserDefaults(file).keys().size(), 80u);
}

TEST_F(UserDefaultsTest, AStoreThatCannotBeWrittenSaysSo) {
    // A plain file takes the place of the parent folder, so the folder cannot be made and the
    // database cannot be opened.
    dir.write("blocked", "a file where the folder should be");
    UserDefaults store(dir.path() / "blocked" / "defaults.sqlite");
    EXPECT_FALSE(store.set("k", 1));
    EXPECT_FALSE(store.remove("k"));
    EXPECT_FALSE(store.clear());
    EXPECT_FALSE(store.get("k").has_value());
    EXPECT_TRUE(store.keys().empty());
}

TEST_F(UserDefaultsTest, SuitesStayInTheirFolder) {
    // The name becomes part of a file name. Accepted names run up to 128 characters; separators,
    // spaces, NUL, percent signs, the empty name and the dot names are refused.
    struct Case {
        std::string name;
        bool valid;
    } cases[] = {
        {"group.org.example", true}, {"A-b_c.9", true},   {"", false},         {".", false},
        {"..", false},               {"../x", false},     {"a/b", false},      {"sp ace", false},
        {std::string("a\0b", 3), false}, {"%2e%2e", false}, {std::string(129, 'a'), false}, {std::string(128, 'a'), true},
    };
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    AppPaths paths("org.lanthorn.defaultstest");
    // Puts the environment back, unset if it was unset, so that later tests in this process do not
    // see the temporary folder.
    if (previous) setenv("XDG_CONFIG_HOME", previous->c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
    for (const auto& c : cases) {
        EXPECT_EQ(UserDefaults::isValidSuiteName(c.name), c.valid) << c.name;
        auto suite = UserDefaults::suite(paths, c.name);
        ASSERT_EQ(suite != nullptr, c.valid) << c.name;
        if (suite) {
            EXPECT_EQ(suite->file(), paths.configRoot() / "defaults" / (c.name + ".sqlite"));
        }
    }
    // These two files lie beside the defaults folder, not in it, so a suite named "host" cannot
    // collide with host.sqlite.
    EXPECT_EQ(UserDefaults::standard(paths)->file(), paths.configRoot() / "defaults.sqlite");
    EXPECT_EQ(UserDefaults::host(paths)->file(), paths.configRoot() / "host.sqlite");
}

}  // namespace
}  // namespace ltn
