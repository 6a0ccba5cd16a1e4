/*
 * Drives the file plugin as a page would, with an action name and a JSON array of arguments, and
 * then checks the answer and the disk itself. A fixture builds the app, loads the plugin and keeps
 * the canonical documents folder, which is the root behind "persistent"; gtest makes a new fixture
 * object for each test. Answers with status 1 are successes, while a refusal mostly carries its
 * error number as the message. Expected contents are read straight from the disk, so a wrong
 * answer and a wrong effect show up separately. One test case needs no app and covers only the
 * parsing and building of addresses.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <set>

#include "platform/AppPaths.hpp"
#include "plugins/file/FilesystemURL.hpp"
#include "plugins/file/LTNFile.hpp"
#include "support/PluginCalls.hpp"

namespace ltn {
namespace {
using namespace test;
namespace fs = std::filesystem;

// The preferences go in as raw XML between the name and the feature, so they must be complete
// elements. The feature name "File" is the service name that the fixture's calls use, and LTNFile
// is the class SetUp registers.
std::string config(const std::string& preferences = {}) {
    return R"(<widget id="org.lanthorn.filetest" version="1.0.0"><name>File Test</name>)" + preferences +
           R"(<feature name="File"><param name="ios-package" value="LTNFile"/></feature></widget>)";
}

// A file that can't be opened gives an empty string, so comparing with "" doesn't prove that the
// file exists.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Missing parent folders are made and old content is replaced. The temporary stream closes at the
// end of its statement, so the bytes are written out before the next plugin call.
void spit(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Every file below a folder with its contents, to see that nothing changed.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    // A sorted map makes two snapshots comparable whatever order the folder iterator yields.
    std::map<std::string, std::string> files;
    // By default the iterator doesn't descend into linked folders, so the walk stays below the
    // given root.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string key = fs::relative(it->path(), root).string();
        // The link test must come first because is_directory follows links. Folders get an entry
        // too, so an empty folder that appears or vanishes changes the result.
        files[key] = it->is_symlink() ? "->link" : it->is_directory() ? "/" : slurp(it->path());
    }
    return files;
}

TEST(FilesystemURLTest, ParsesNamesAndFullPaths) {
    struct Case {
        const char* text;
        std::optional<std::string> name;
        std::string fullPath;
    } cases[] = {
        {"ltnfile://localhost/persistent", "persistent", ""},
        {"ltnfile://localhost/persistent/", "persistent", "/"},
        {"ltnfile://localhost/persistent/a%20b.txt", "persistent", "/a b.txt"},
        {"ltnfile://localhost/temporary/x.txt?v=2", "temporary", "/x.txt?v=2"},
        {"ltnfile://localhost/temporary/d/e/", "temporary", "/d/e/"},
        {"ltnfile://localhost/", std::nullopt, ""},
        {"assets-library://asset/a.jpg?id=1", "assets-library", "/asset/a.jpg?id=1"},
    };
    // Escapes are decoded, a query stays part of the full path, and a missing path ("") stays
    // distinct from the root ("/"). For assets-library the scheme is the name and the host becomes
    // the first path part, giving "/asset/a.jpg?id=1".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = LTNFilesystemURL::parse(c.text);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->fileSystemName(), c.name);
        EXPECT_EQ(url->fullPath(), c.fullPath);
    }
    // In turn: another host, a scheme in capitals, another scheme, a broken escape and an escaped
    // NUL. Each must fail to parse rather than give a partly usable address.
    for (const char* refused : {"ltnfile://evil/persistent/x", "LTNFILE://localhost/persistent/x", "http://localhost/x",
                                "ltnfile://localhost/persistent/%zz", "ltnfile://localhost/persistent/a%00b"}) {
        EXPECT_FALSE(LTNFilesystemURL::parse(refused)) << refused;
    }
    // The way back takes a decoded path and escapes it, so "/a b.txt" becomes "/a%20b.txt".
    EXPECT_EQ(LTNFilesystemURL::forFullPath("persistent", "/a b.txt").absoluteURL(),
              "ltnfile://localhost/persistent/a%20b.txt");
    // The last component loses a query and a trailing slash, but the root keeps its "/" instead of
    // becoming empty.
    EXPECT_EQ(lastPathComponent("/x.txt?v=2"), "x.txt");
    EXPECT_EQ(lastPathComponent("/"), "/");
    EXPECT_EQ(lastPathComponent("/d/e/"), "e");
}

// Common setup for the plugin tests. A derived fixture can pass preferences to the constructor,
// which is the only moment they can take effect, since the app is built from the config there.
class FileTest : public ::testing::Test {
protected:
    explicit FileTest(const std::string& preferences = {}) : app(config(preferences)) {}

    void SetUp() override {
        // The class has to be registered before load, and pending main loop work is run before the
        // instance is fetched.
        app.factory.add<LTNFile>();
        app.load();
        MainLoop::runPending();
        plugin = std::dynamic_pointer_cast<LTNFile>(app.controller->getCommandInstance("File"));
        ASSERT_TRUE(plugin);
        // The file system makes its root canonical, so the expected paths need the same form;
        // otherwise a temporary folder reached through a link would break the comparisons.
        docs = fs::canonical(app.paths->documents());
    }

    Answer call(const std::string& action, Value args = Value::array()) {
        return calls.call("File", action, std::move(args));
    }
    // The error number of a failed call (or -1 when it did not fail).
    int error(const std::string& action, Value args) {
        // A failure whose message is text also gives -1, as a write with data of the wrong kind
        // does. Expecting a positive number therefore checks both the failure and its code.
        Answer a = call(action, std::move(args));
        if (a.status == 1 || !a.message.is_number()) return -1;
        return a.message.get<int>();
    }
    // The path is appended as it is, so callers escape it themselves, for example "/a%20b.txt".
    static std::string url(const std::string& fullPath) { return "ltnfile://localhost/persistent" + fullPath; }

    // Must stay declared before calls, which is constructed from it and destroyed before it.
    TestApp app;
    PluginCalls calls{app};
    std::shared_ptr<LTNFile> plugin;
    fs::path docs;
};

TEST_F(FileTest, RegistersTheFileSystemsInOrderWithoutTheWholeDisk) {
    Answer all = call("requestAllFileSystems");
    ASSERT_EQ(all.status, 1);
    std::vector<std::string> names;
    for (const Value& root : all.message) names.push_back(root["filesystemName"]);
    // The order matters because requestFileSystem takes an index into this list: 0 is "temporary"
    // and 1 is "persistent".
    EXPECT_EQ(names, (std::vector<std::string>{"temporary", "persistent", "assets-library", "library", "library-nosync",
                                               "documents", "documents-nosync", "cache", "bundle"}));

    Answer persistent = call("requestFileSystem", {1, 0});
    ASSERT_EQ(persistent.status, 1);
    EXPECT_EQ(persistent.message["name"], "persistent");
    const Value& root = persistent.message["root"];
    EXPECT_EQ(root["fullPath"], "/");
    EXPECT_EQ(root["name"], "/");
    EXPECT_EQ(root["isDirectory"], true);
    EXPECT_EQ(root["nativeURL"], "file://" + docs.string() + "/");

    // With nine names the index 9 is the first one past the end; it and -1 are both refused.
    EXPECT_EQ(error("requestFileSystem", {names.size(), 0}), 1);
    EXPECT_EQ(error("requestFileSystem", {-1, 0}), 1);
    // The second argument is the space wanted. 2^62 bytes is more than the disk has free, so the
    // answer is error 10.
    Answer quota = call("requestFileSystem", {1, std::int64_t{1} << 62});
    EXPECT_EQ(quota.status, 6);
    EXPECT_EQ(quota.message, 10);
    Answer free = call("getFreeDiskSpace");
    // The free space comes as a decimal string, not as a JSON number, hence the conversion.
    EXPECT_GT(std::stoull(free.message.get<std::string>()), 0u);
}

TEST_F(FileTest, ResolvesURLsAndDevicePathsToTheClosestFileSystem) {
    spit(docs / "a b.txt", "x");
    Answer entry = call("resolveLocalFileSystemURI", {url("/a%20b.txt")});
    ASSERT_EQ(entry.status, 1);
    EXPECT_EQ(entry.message["name"], "a b.txt");
    EXPECT_EQ(entry.message["fullPath"], "/a b.txt");
    // The full path is decoded, whereas the native URL is escaped again.
    EXPECT_TRUE(entry.message["nativeURL"].get<std::string>().ends_with("a%20b.txt"));

    // Documents is "persistent" (registered before "documents"); NoCloud its own.
    fs::create_directories(docs / "NoCloud");
    Answer byPath = call("resolveLocalFileSystemURI", {"file://" + (docs / "a b.txt").string()});
    EXPECT_EQ(byPath.message["filesystemName"], "persistent");
    Answer noCloud = call("resolveLocalFileSystemURI", {"file://" + (docs / "NoCloud").string()});
    EXPECT_EQ(noCloud.message["filesystemName"], "documents-nosync");
    EXPECT_EQ(noCloud.message["fullPath"], "/");
    Answer bundle = call("resolveLocalFileSystemURI", {"file://" + fs::canonical(app.bundleDir()).string() + "/config.xml"});
    EXPECT_EQ(bundle.message["filesystemName"], "bundle");

    // An address that no file system takes gives 5: a foreign host, an unknown name, or a device
    // path outside the registered roots. A valid address with nothing behind it gives 1 instead,
    // as below.
    EXPECT_EQ(error("resolveLocalFileSystemURI", {"ltnfile://elsewhere/persistent/a"}), 5);
    EXPECT_EQ(error("resolveLocalFileSystemURI", {"ltnfile://localhost/nosuchfs/a"}), 5);
    EXPECT_EQ(error("resolveLocalFileSystemURI", {"file:///etc/passwd"}), 5);
    Answer missing = call("resolveLocalFileSystemURI", {url("/missing.txt")});
    EXPECT_EQ(missing.status, 6);
    EXPECT_EQ(missing.message, 1);

    Answer path = call("_getLocalFilesystemPath", {url("/a%20b.txt")});
    EXPECT_EQ(path.message, (docs / "a b.txt").string());
    // These two take a plain device path, not a URL, and answer 1 or 0 as the message.
    EXPECT_EQ(call("testFileExists", {(docs / "a b.txt").string()}).message, 1);
    EXPECT_EQ(call("testDirectoryExists", {docs.string()}).message, 1);
    EXPECT_EQ(call("testFileExists", {"/etc/passwd"}).message, 0);  // outside: not answered
}

TEST_F(FileTest, LooksUpAndCreatesEntriesInTheOrderOfItsRules) {
    fs::create_directories(docs / "dir/sub");
    spit(docs / "dir/b.txt", "b");
    struct Case {
        const char* path;
        Value options;
        int expected;  // 0 = Ok
        const char* fullPath;
    } cases[] = {
        {"a/../b.txt", Value::object(), 0, "/dir/b.txt"},
        {"x/y/../../b.txt", Value::object(), 0, "/dir/b.txt"},
        {"sub", Value::object(), 11, nullptr},
        {"missing.txt", Value::object(), 1, nullptr},
        {"b.txt", {{"create", true}, {"exclusive", true}}, 12, nullptr},
        {"new.txt", {{"create", true}, {"exclusive", true}}, 0, "/dir/new.txt"},
        {"b.txt", {{"create", 1}}, 0, "/dir/b.txt"},
        {"c:d", {{"create", true}}, 5, nullptr},
        {"../../../../outside.txt", {{"create", true}}, 0, "/outside.txt"},  // clamped at the root
    };
    // Paths are relative to "/dir/". Dot parts are folded as text before the disk is consulted:
    // there is no "/dir/a", yet "a/../b.txt" finds "/dir/b.txt". A folder asked for as a file
    // gives 11, an existing file with exclusive gives 12, a colon in the name gives 5, and a
    // create value of 1 is accepted like true.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Answer a = call("getFile", {url("/dir/"), c.path, c.options});
        if (c.expected == 0) {
            ASSERT_EQ(a.status, 1) << a.message.dump();
            EXPECT_EQ(a.message["fullPath"], c.fullPath);
            EXPECT_EQ(a.message["isFile"], true);
        } else {
            EXPECT_EQ(a.message, c.expected);
        }
    }
    // The Ok answer in the table shows that the file was made; this adds that it starts empty.
    EXPECT_EQ(slurp(docs / "dir/new.txt"), "");
    EXPECT_TRUE(fs::exists(docs / "outside.txt"));

    // Full paths of folders end with a slash, even when the request had none.
    Answer dir = call("getDirectory", {url("/dir/"), "sub", Value::object()});
    EXPECT_EQ(dir.message["fullPath"], "/dir/sub/");
    EXPECT_EQ(error("getDirectory", {url("/"), "p/q", {{"create", true}}}), 3);  // no intermediate folders
    Answer made = call("getDirectory", {url("/"), "p", {{"create", true}}});
    EXPECT_EQ(made.message["isDirectory"], true);
    EXPECT_TRUE(fs::is_directory(docs / "p"));
    EXPECT_EQ(call("getParent", {url("/dir/b.txt")}).message["fullPath"], "/dir/");
    // The root is its own parent, so walking upwards ends there without an error.
    EXPECT_EQ(call("getParent", {url("/")}).message["fullPath"], "/");
}

TEST_F(FileTest, WritesCutAtThePositionAndReadsTakeRanges) {
    spit(docs / "ten.txt", "0123456789");
    // A write first cuts the file at the position and then adds the data: "0123456789" cut at 2 is
    // "01", and "abc" makes it "01abc". The answer is the number of bytes written.
    Answer written = call("write", {url("/ten.txt"), "abc", 2});
    EXPECT_EQ(written.message, 3);
    EXPECT_EQ(slurp(docs / "ten.txt"), "01abc");
    // Empty data still cuts, so "01abc" at position 1 becomes "0" with 0 bytes written.
    EXPECT_EQ(call("write", {url("/ten.txt"), "", 1}).message, 0);
    EXPECT_EQ(slurp(docs / "ten.txt"), "0");
    // Truncate also lengthens: the one-byte file grows to 20.
    EXPECT_EQ(call("truncate", {url("/ten.txt"), 20}).message, 20);
    EXPECT_EQ(fs::file_size(docs / "ten.txt"), 20u);

    // A write with data of the wrong kind changes nothing.
    spit(docs / "keep.txt", "keep me");
    // The data here is a JSON object, neither text nor bytes. The check has to come before the
    // cut, or position 0 would already have emptied the file.
    Answer bad = call("write", {url("/keep.txt"), Value{{"not", "data"}}, 0});
    EXPECT_EQ(bad.status, 9);
    EXPECT_EQ(bad.message, "Invalid parameter type");
    EXPECT_EQ(slurp(docs / "keep.txt"), "keep me");

    Answer bytes = call("write", {url("/new.bin"), Value::binary({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), 4});
    EXPECT_EQ(bytes.message, 10);
    EXPECT_EQ(fs::file_size(docs / "new.bin"), 10u);  // a new file starts at 0
    // The end of a range is exclusive, so this asks for bytes 2, 3 and 4.
    Answer range = call("readAsArrayBuffer", {url("/new.bin"), 2, 5});
    EXPECT_EQ(range.message["LTNType"], "ArrayBuffer");
    // An end of -1 means up to the end of the file: 10 - 2 = 8 bytes.
    Answer tail = call("readAsBinaryString", {url("/new.bin"), 2, -1});
    EXPECT_EQ(tail.message.get<std::string>().size(), 8u);

    // The accented letter takes two bytes in UTF-8, so these five characters are the size of 6
    // expected from the metadata below.
    spit(docs / "note.txt", "h\xc3\xa9llo");
    EXPECT_EQ(call("readAsText", {url("/note.txt"), "utf-8", 0, -1}).message, "h\xc3\xa9llo");
    // The range 0 to 1 holds only "h", which is "aA==" in base64.
    EXPECT_EQ(call("readAsDataURL", {url("/note.txt"), 0, 1}).message, "data:text/plain;base64,aA==");
    // Only the encoding is wrong here, whereas bad.txt below has the right encoding but bytes that
    // aren't valid UTF-8. Both give 5.
    EXPECT_EQ(error("readAsText", {url("/note.txt"), "latin1", 0, -1}), 5);
    spit(docs / "bad.txt", "\xff\xfe");
    EXPECT_EQ(error("readAsText", {url("/bad.txt"), "UTF-8", 0, -1}), 5);
    spit(docs / "empty.txt", "");
    EXPECT_EQ(call("readAsText", {url("/empty.txt"), "UTF-8", 0, -1}).message, "");
    EXPECT_EQ(error("readAsText", {url("/missing.txt"), "UTF-8", 0, -1}), 1);
    // Reads report an unknown file system as 1, not as the 5 that resolving such an address gives.
    EXPECT_EQ(error("readAsText", {"ltnfile://localhost/nosuch/x", "UTF-8", 0, -1}), 1);

    Answer meta = call("getFileMetadata", {url("/note.txt")});
    EXPECT_EQ(meta.message["size"], 6);
    EXPECT_EQ(meta.message["type"], "text/plain");
    EXPECT_EQ(meta.message["name"], "note.txt");
    // The time is in milliseconds; a value in seconds would be a thousand times smaller and fail
    // here.
    EXPECT_GT(meta.message["lastModifiedDate"].get<double>(), 1.6e12);
    EXPECT_EQ(call("getFileMetadata", {url("/missing")}).message, 1);
}

TEST_F(FileTest, NegativePositionsAndSizesPastTheFreeSpaceAreRefusedAndChangeNothing) {
    const std::uint64_t free = std::stoull(call("getFreeDiskSpace").message.get<std::string>());
    // The extra 1 GiB keeps the size above the free space even if some space is released while the
    // test runs.
    const auto huge = static_cast<std::int64_t>(free + (std::uint64_t(1) << 30));
    spit(docs / "ten.txt", "0123456789");
    fs::create_directories(docs / "into");
    spit(docs / "sparse.bin", "");
    // Only the length is set, which takes up next to no space where sparse files are supported. It
    // has to happen before the size limit below, which would refuse it.
    fs::resize_file(docs / "sparse.bin", static_cast<std::uintmax_t>(huge));
    // Should the refusal ever break, the copy stops at 1 MiB instead of filling the disk.
    struct FileSizeLimit {
        rlimit saved{};
        // Going over the limit raises SIGXFSZ, which ends the process by default; ignored, it
        // turns into a failed write. Member initialisers run before the constructor body, so the
        // signal is ignored before the limit drops.
        void (*savedHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
        FileSizeLimit() {
            ::getrlimit(RLIMIT_FSIZE, &saved);
            // Only the soft limit is lowered. Keeping the hard limit lets the destructor raise the
            // soft one again without privileges.
            rlimit small{1 << 20, saved.rlim_max};
            ::setrlimit(RLIMIT_FSIZE, &small);
        }
        ~FileSizeLimit() {
            ::setrlimit(RLIMIT_FSIZE, &saved);
            // The handler comes back only after the old limit does, so the default action is never
            // combined with the small limit.
            std::signal(SIGXFSZ, savedHandler);
        }
    } limit;
    struct Case {
        const char* action;
        Value args;
        int error;
    };
    // A negative position gives 9 whether it is an integer or a double and whether the data is
    // text or bytes. Sizes beyond the free space give 10.
    const Case cases[] = {
        {"write", {url("/ten.txt"), "x", -1}, 9},
        {"write", {url("/ten.txt"), "x", -2}, 9},
        {"write", {url("/ten.txt"), "x", -9007199254740992.0}, 9},
        {"write", {url("/ten.txt"), Value::binary({1}), -1}, 9},
        {"truncate", {url("/ten.txt"), -1}, 9},
        {"truncate", {url("/ten.txt"), huge}, 10},
        {"copyTo", {url("/sparse.bin"), url("/into"), "copy.bin"}, 10},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error(c.action, c.args), c.error) << c.action << " " << c.args.dump();
        // Checked after each row, so a file cut before its refusal is traced to the call that did
        // it.
        EXPECT_EQ(slurp(docs / "ten.txt"), "0123456789") << c.action << " " << c.args.dump();
    }
    EXPECT_FALSE(fs::exists(docs / "into/copy.bin"));
    // Past the end of the file keeps working: the file grows to the position.
    EXPECT_EQ(call("write", {url("/ten.txt"), "x", 12}).message, 1);
    // The file still had its 10 bytes; it is extended to position 12 and one byte is added, making
    // 13.
    EXPECT_EQ(fs::file_size(docs / "ten.txt"), 13u);
    EXPECT_EQ(call("truncate", {url("/ten.txt"), 4}).message, 4);
}

TEST_F(FileTest, CopiesMovesAndRemovalsFollowTheirRules) {
    fs::create_directories(docs / "a/inner");
    spit(docs / "a/inner/f.txt", "f");
    fs::create_directories(docs / "empty");
    fs::create_directories(docs / "full");
    spit(docs / "full/x.txt", "x");
    spit(docs / "one.txt", "one");
    spit(docs / "two.txt", "two");

    struct Case {
        const char* action;
        const char* source;
        const char* destination;
        // A JSON value rather than a string, so that one row can pass null as the new name.
        Value name;
        int expected;
    } cases[] = {
        {"copyTo", "/one.txt", "/", "two.txt", 12},
        {"copyTo", "/a", "/a", "b", 9},           // into itself
        {"copyTo", "/a", "/", "a-backup", 0},     // a sibling is fine
        {"moveTo", "/one.txt", "/", "empty", 9},  // a file onto a folder
        {"moveTo", "/a-backup", "/", "full", 9},  // onto a folder with entries
        {"copyTo", "/one.txt", "/", "x:y", 5},
        {"copyTo", "/one.txt", "/", nullptr, 5},
        {"copyTo", "/missing", "/", "m", 1},
        {"copyTo", "/one.txt", "/nodir", "m", 1},
        {"moveTo", "/one.txt", "/", "two.txt", 0},  // replaces in one step
    };
    // The rows share one disk and depend on their order: "/a-backup" is made by the third row and
    // used by the fifth, and the last row uses up "/one.txt". An existing file stops a copy with
    // 12 but is replaced by a move. "/a-backup" begins with the text "/a" yet doesn't lie inside
    // it, so that copy is allowed.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + c.source + " -> " + c.destination);
        Answer a = call(c.action, {url(c.source), url(c.destination), c.name});
        if (c.expected == 0) EXPECT_EQ(a.status, 1) << a.message.dump();
        else EXPECT_EQ(a.message, c.expected);
    }
    // The copy brought the nested file along, and the refused move onto "/full" left it in place.
    EXPECT_EQ(slurp(docs / "a-backup/inner/f.txt"), "f");
    EXPECT_EQ(slurp(docs / "two.txt"), "one");
    EXPECT_FALSE(fs::exists(docs / "one.txt"));
    EXPECT_EQ(slurp(docs / "full/x.txt"), "x");
    EXPECT_TRUE(fs::is_directory(docs / "empty"));

    // Only direct children are listed, so "f.txt" inside "inner" doesn't appear.
    Answer listing = call("readEntries", {url("/a/")});
    ASSERT_EQ(listing.message.size(), 1u);
    EXPECT_EQ(listing.message[0]["fullPath"], "/a/inner/");
    EXPECT_EQ(call("readEntries", {url("/empty")}).message, Value::array());

    // Plain remove refuses a folder with entries; removeRecursively takes the same folder with its
    // content.
    EXPECT_EQ(error("remove", {url("/full")}), 9);
    EXPECT_EQ(call("removeRecursively", {url("/full")}).status, 1);
    EXPECT_FALSE(fs::exists(docs / "full"));
    EXPECT_EQ(error("remove", {url("/missing")}), 1);
    // All of these mean the root after decoding, folding and clamping: "/a/.." folds to "/", and
    // "/%2e%2e" is "/..", which stops at the root. Comparing the raw text with "/" would miss them
    // and the whole documents folder could go.
    for (const char* root : {"", "/", "/.", "/a/..", "/%2e%2e"}) {
        EXPECT_EQ(error("removeRecursively", {url(root)}), 6) << root;
        EXPECT_EQ(error("remove", {url(root)}), 6) << root;
    }
    EXPECT_TRUE(fs::exists(docs / "two.txt"));
}

TEST_F(FileTest, TheBundleAndTheAssetLibraryAreReadOnly) {
    const std::string config = "ltnfile://localhost/bundle/config.xml";
    const std::string before = slurp(app.bundleDir() / "config.xml");
    EXPECT_EQ(call("readAsText", {config, "UTF-8", 0, -1}).message, before);
    EXPECT_EQ(error("write", {config, "<widget/>", 0}), 6);
    EXPECT_EQ(error("truncate", {config, 0}), 6);
    EXPECT_EQ(error("remove", {config}), 6);
    EXPECT_EQ(error("getFile", {"ltnfile://localhost/bundle/", "new.txt", {{"create", true}}}), 6);
    // A move would have to remove its source, so it is refused on a read-only file system, while
    // the copy below only reads.
    EXPECT_EQ(error("moveTo", {config, url("/"), "stolen.xml"}), 6);
    EXPECT_EQ(call("copyTo", {config, url("/"), "copy.xml"}).status, 1);
    EXPECT_EQ(slurp(app.bundleDir() / "config.xml"), before);

    const std::string asset = "ltnfile://localhost/assets-library/photo.jpg";
    // Reading from the asset library reports a missing file (1), while changing it is refused as
    // read-only (6).
    EXPECT_EQ(error("readAsArrayBuffer", {asset, 0, -1}), 1);
    EXPECT_EQ(error("write", {asset, "x", 0}), 6);
    EXPECT_EQ(call("getFile", {asset, "x", Value::object()}).status, 5);
}

// Every way a page can name a path, pointed outside the roots: nothing
// outside may appear, change or vanish, and nothing may be read from there.
TEST_F(FileTest, NoPathLeavesTheRoots) {
    const fs::path outside = app.dir.path() / "outside";
    spit(outside / "secret.txt", "secret");
    fs::create_directories(outside / "dir");
    // Both links lie inside the root and point out of it, one at a folder and one at a file, so
    // their addresses look ordinary as text and only following the links shows where they lead.
    fs::create_symlink(outside, docs / "link-out");
    fs::create_symlink(outside / "secret.txt", docs / "file-link-out");
    // Taken after the setup is complete, so any difference at the end comes from the probes.
    const auto before = snapshot(outside);
    const std::string o = outside.string();
    // Eight escaped parent steps. They turn into ".." only by decoding, so folding must come after
    // that.
    const std::string up = "/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e";

    // The probes cover reads, writes, creation, removal, both ends of copy and move, the new name
    // of a copy, and the queries. "root" isn't among this fixture's file systems, so its address
    // has to fail as well.
    const std::vector<std::pair<std::string, Value>> probes = {
        {"readAsText", {url("/link-out/secret.txt"), "UTF-8", 0, -1}},
        {"readAsText", {url("/file-link-out"), "UTF-8", 0, -1}},
        {"readAsText", {url("/../../../../../../.." + o + "/secret.txt"), "UTF-8", 0, -1}},
        {"readAsText", {url(up + o + "/secret.txt"), "UTF-8", 0, -1}},
        {"readAsText", {url("/%2E%2E%2F%2E%2E%2Fsecret.txt"), "UTF-8", 0, -1}},
        {"readAsArrayBuffer", {"file://" + o + "/secret.txt", 0, -1}},
        {"readAsDataURL", {url("/link-out/secret.txt%00.png"), 0, -1}},
        {"readAsBinaryString", {"ltnfile://localhost/root" + o + "/secret.txt", 0, -1}},
        {"write", {url("/link-out/secret.txt"), "pwned", 0}},
        {"write", {url("/link-out/new.txt"), "pwned", 0}},
        {"write", {url("/file-link-out"), "pwned", 0}},
        {"write", {url(up + o + "/new.txt"), "pwned", 0}},
        {"write", {"file://" + o + "/new.txt", "pwned", 0}},
        {"truncate", {url("/file-link-out"), 0}},
        {"truncate", {url("/link-out/secret.txt"), 0}},
        {"getFile", {url("/link-out/"), "new.txt", {{"create", true}}}},
        {"getFile", {url("/"), "link-out/new.txt", {{"create", true}}}},
        {"getFile", {url("/"), "../../../../../../../.." + o + "/new.txt", {{"create", true}}}},
        {"getDirectory", {url("/link-out/"), "newdir", {{"create", true}}}},
        {"remove", {url("/link-out/secret.txt")}},
        {"removeRecursively", {url("/link-out/dir")}},
        {"removeRecursively", {url(up + o)}},
        {"copyTo", {url("/link-out/secret.txt"), url("/"), "copied.txt"}},
        {"copyTo", {url("/link-out"), url("/"), "copied"}},
        {"copyTo", {url("/file-link-out"), url("/"), "copied2.txt"}},
        {"copyTo", {"file://" + o + "/secret.txt", url("/"), "copied3.txt"}},
        {"copyTo", {url("/file-link-out"), url("/link-out/"), "x"}},
        {"moveTo", {url("/link-out/secret.txt"), url("/"), "moved.txt"}},
        {"moveTo", {url("/file-link-out"), url("/link-out/dir"), "moved.txt"}},
        {"copyTo", {url("/file-link-out"), url("/"), "../../../../../../../.." + o + "/c.txt"}},
        {"copyTo", {url("/file-link-out"), url("/"), "a/../../c.txt"}},
        {"moveTo", {url("/file-link-out"), url("/"), ".."}},
        {"readEntries", {url("/link-out/")}},
        {"getFileMetadata", {url("/link-out/secret.txt")}},
        {"setMetadata", {url("/link-out/secret.txt"), {{"com.apple.MobileBackup", 1}}}},
        {"getParent", {url("/link-out/dir")}},
        {"_getLocalFilesystemPath", {url("/link-out/secret.txt")}},
        {"testFileExists", {o + "/secret.txt"}},
        {"testDirectoryExists", {o}},
    };
    for (const auto& [action, args] : probes) {
        SCOPED_TRACE(action + " " + args.dump());
        Answer a = call(action, args);
        // Refused, or (exists tests, truncate) answered "nothing there".
        EXPECT_TRUE(a.status != 1 || a.message == 0) << a.message.dump();
        // The answer must not reveal the outside path either, not even within an error message.
        EXPECT_EQ(a.message.dump().find(o), std::string::npos);
    }
    EXPECT_EQ(snapshot(outside), before);
    // The link itself must survive: removing something through it may delete neither the target
    // nor the link.
    EXPECT_TRUE(fs::is_symlink(docs / "link-out"));
}

class FileLibraryModeTest : public FileTest {
protected:
    // The list holds a name with a leading blank and a duplicate on purpose, to show how entries
    // are matched.
    FileLibraryModeTest()
        : FileTest(R"(<preference name="iosPersistentFileLocation" value="Library"/>)"
                   R"(<preference name="iosExtraFilesystems" value="library, cache,library,root"/>)") {}
};

TEST_F(FileLibraryModeTest, PreferencesChooseTheRootsAndTheExtras) {
    Answer all = call("requestAllFileSystems");
    std::vector<std::string> names;
    for (const Value& root : all.message) names.push_back(root["filesystemName"]);
    // " cache" (with its blank) is not a name; "library" once; "root" only read-only.
    EXPECT_EQ(names, (std::vector<std::string>{"temporary", "persistent", "assets-library", "library", "root"}));
    // Index 1 is "persistent", which now lies in "files" below the library folder instead of in
    // documents.
    EXPECT_EQ(all.message[1]["nativeURL"], "file://" + fs::canonical(app.paths->library()).string() + "/files/");
    EXPECT_EQ(error("write", {"ltnfile://localhost/root/tmp/x", "x", 0}), 6);
    EXPECT_EQ(error("removeRecursively", {"ltnfile://localhost/root/tmp"}), 6);

    Answer paths = call("requestAllPaths");
    // Unlike the native URL above, this path is expected as the app gives it, without being made
    // canonical.
    EXPECT_EQ(paths.message["dataDirectory"], "file://" + app.paths->library().string() + "/NoCloud/");
    EXPECT_TRUE(fs::is_directory(app.paths->library() / "Cloud"));
    EXPECT_EQ(paths.message.size(), 7u);
}

TEST_F(FileTest, LoadsItsAddressesForOtherPlugins) {
    spit(docs / "page.html", "<p>hi</p>");
    // Called directly on the instance, not as a plugin action. The result has the form of an HTTP
    // response: 200 with the body, or 404 with an empty one.
    LTNFile::Loaded page = plugin->loadURL(url("/page.html"));
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(std::string(page.body.begin(), page.body.end()), "<p>hi</p>");
    EXPECT_EQ(page.headers.size(), 2u);
    LTNFile::Loaded missing = plugin->loadURL(url("/none.html"));
    EXPECT_EQ(missing.status, 404);
    EXPECT_TRUE(missing.body.empty());

    auto entry = plugin->getDirectoryEntry(docs / "page.html", false);
    ASSERT_TRUE(entry);
    EXPECT_EQ((*entry)["fullPath"], "/page.html");
    // This path begins with the text of the documents folder but is a sibling of it, so the match
    // must end at a path separator.
    EXPECT_FALSE(plugin->getDirectoryEntry(docs.string() + "-evil/x", false));
    EXPECT_FALSE(plugin->getDirectoryEntry("/etc/passwd", false));
}

}  // namespace
}  // namespace ltn
