/*
 * Checks how the web view's scheme and its root folder are chosen. A configured scheme is
 * normalised first; a stored snapshot path may then replace the packaged www folder, but only if
 * it names a usable folder inside the snapshot folder and the binary has not changed since the
 * last start. The tests use real temporary folders and a real UserDefaults store, because
 * symlinks, missing folders and the values written back are part of the result.
 */
#include <gtest/gtest.h>

#include "platform/UserDefaults.hpp"
#include "support/TestSupport.hpp"
#include "webview/FNLWebRoot.hpp"

namespace ltn {
namespace {
using namespace test;
namespace fs = std::filesystem;

TEST(FNLWebRoot, SchemeNormalisation) {
    // A missing or empty scheme, and http, https and file in either case, fall back to "fennel".
    // Other names are kept in lower case, so "MyApp" gives "myapp".
    struct {
        std::optional<std::string> in;
        const char* out;
    } cases[] = {{std::nullopt, "fennel"}, {"", "fennel"}, {"http", "fennel"}, {"HTTPS", "fennel"},
                 {"file", "fennel"}, {"myapp", "myapp"}, {"MyApp", "myapp"}};
    for (const auto& c : cases) EXPECT_EQ(fennelScheme(c.in), c.out) << c.in.value_or("(none)");
}

TEST(FNLWebRoot, OnlyFoldersInsideTheSnapshotFolder) {
    TempDir dir;
    const fs::path snapshots = dir.path() / "Library/NoCloud/fennel_built_snapshots";
    fs::create_directories(snapshots / "v2");
    fs::create_directories(dir.path() / "Library/NoCloud/fennel_built_snapshots_evil");
    dir.write("Library/NoCloud/fennel_built_snapshots/file.txt", "x");
    // The link sits inside the snapshot folder but leads to its ancestor, so a check on the path
    // text alone would accept it; the links have to be resolved before comparing.
    fs::create_directory_symlink(dir.path(), snapshots / "escape");
    struct {
        std::string path;
        bool accepted;
    } cases[] = {
        {(snapshots / "v2").string(), true},
        {(snapshots / "v2/").string(), true},
        {(snapshots / "v2/../v2").string(), true},
        {snapshots.string(), false},                                   // the folder itself
        {(snapshots / "..").string(), false},
        {(snapshots / "v2/../..").string(), false},
        {(dir.path() / "Library/NoCloud/fennel_built_snapshots_evil").string(), false},  // a longer name, not a child
        {(snapshots / "escape").string(), false},                      // a link out
        {(snapshots / "missing").string(), false},
        {(snapshots / "file.txt").string(), false},
        {"/", false},
        {"", false},
        {"v2", false},                                                 // relative
    };
    for (const auto& c : cases) {
        const auto root = snapshotRoot(c.path, snapshots);
        EXPECT_EQ(root.has_value(), c.accepted) << c.path;
        // The accepted spellings, such as "v2/" and "v2/../v2", must all come back as the same
        // canonical path.
        if (root) EXPECT_EQ(*root, fs::canonical(snapshots / "v2"));
    }
    // A snapshot name is a single path component, so empty names, dot names and anything with a
    // slash are refused.
    for (const char* bad : {"", ".", "..", "a/b", "/abs"}) EXPECT_FALSE(isSnapshotName(bad)) << bad;
    EXPECT_TRUE(isSnapshotName("v2"));
}

// The start-path decision table, on a real store.
TEST(FNLWebRoot, StartPathDecisions) {
    struct Case {
        const char* what;
        bool disableDeploy;
        // nullopt leaves the key unset in the store. In storedPathAfter an empty string means the
        // key is still there with its value cleared, which differs from an absent key.
        std::optional<std::string> storedCode, storedName, storedPath;
        const char* expectRoot;  // "packaged" or a snapshot name
        bool newBinary;
        std::optional<std::string> storedPathAfter;
    } cases[] = {
        {"first start: a new binary", false, std::nullopt, std::nullopt, "v2", "packaged", true, ""},
        {"same binary, a snapshot", false, "7", "1.0", "v2", "v2", false, "v2"},
        {"same binary, a full path stored: its last name", false, "7", "1.0", "/old/place/v2", "v2", false, "/old/place/v2"},
        {"same binary, nothing stored", false, "7", "1.0", "", "packaged", false, ""},
        {"new build number", false, "6", "1.0", "v2", "packaged", true, ""},
        {"new version name", false, "7", "0.9", "v2", "packaged", true, ""},
        {"deploy disabled: no check, nothing touched", true, "6", "0.9", "v2", "packaged", false, "v2"},
        {"the snapshot vanished", false, "7", "1.0", "gone", "packaged", false, ""},
        {"no index.html", false, "7", "1.0", "empty", "packaged", false, ""},
        {"a name that climbs out", false, "7", "1.0", "..", "packaged", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path snapshots = snapshotsFolder(dir.path() / "Library");
        dir.write("Library/NoCloud/fennel_built_snapshots/v2/index.html", "<p>v2</p>");
        fs::create_directories(snapshots / "empty");
        UserDefaults store(dir.path() / "store");
        if (c.storedCode) store.set(kLastBinaryVersionCodeKey, *c.storedCode);
        if (c.storedName) store.set(kLastBinaryVersionNameKey, *c.storedName);
        if (c.storedPath) store.set(kServerBasePathKey, *c.storedPath);
        // The running binary is build "7", version "1.0" in each row, so a row with a stored "6"
        // or "0.9" is a new binary unless deploy is disabled.
        const StartPath start = getStartPath(store, {c.disableDeploy, "7", "1.0", dir.path() / "www", snapshots});
        // canonical throws on a missing path, so expectRoot may name only a snapshot created
        // above.
        const fs::path expected =
            std::string(c.expectRoot) == "packaged" ? dir.path() / "www" : fs::canonical(snapshots / c.expectRoot);
        EXPECT_EQ(start.root, expected);
        EXPECT_EQ(start.newBinary, c.newBinary);
        auto after = store.get(kServerBasePathKey);
        EXPECT_EQ(after ? std::optional<std::string>(after->get<std::string>()) : std::nullopt, c.storedPathAfter);
        // A new binary must record its own code and name; otherwise the next start would count as
        // new again and drop a snapshot stored in the meantime.
        if (c.newBinary) {
            EXPECT_EQ(store.get(kLastBinaryVersionCodeKey), Value("7"));
            EXPECT_EQ(store.get(kLastBinaryVersionNameKey), Value("1.0"));
        }
    }
}

}  // namespace
}  // namespace ltn
