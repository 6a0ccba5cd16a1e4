/*
 * Checks the parts that answer a web view's request for a local file: reading a Range header,
 * choosing a MIME type by extension, and resolving a URL to a file under the allowed roots. The
 * resolver tests build a small tree with a web root, a data folder and a file outside both, then
 * compare the chosen path and type. Refusals matter as much as hits, since a URL must not reach
 * beyond those roots.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/MimeTypes.hpp"
#include "support/TestSupport.hpp"
#include "webview/AssetRequestResolver.hpp"
#include "webview/ByteRange.hpp"

namespace ltn {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

TEST(ByteRange, ParsesTheFormsPlayersSend) {
    using K = ByteRange::Kind;
    struct Case {
        // Nothing stands for a request without a Range header.
        std::optional<std::string> header;
        K kind;
        // Both ends are inclusive, and they are compared for partial results only.
        std::uint64_t first, last;
    } cases[] = {
        {std::nullopt, K::Whole, 0, 0},
        {"bytes=0-", K::Partial, 0, 99},
        {"bytes=10-19", K::Partial, 10, 19},
        {"bytes=90-500", K::Partial, 90, 99},
        {"bytes=-5", K::Partial, 95, 99},
        {"bytes=-500", K::Partial, 0, 99},
        {"bytes=5-2", K::Whole, 0, 0},
        {"bytes=100-", K::Unsatisfiable, 0, 0},
        {"bytes=-0", K::Unsatisfiable, 0, 0},
        {"bytes=0-1,5-6", K::Whole, 0, 0},
        {"items=0-1", K::Whole, 0, 0},
        {"bytes=abc-", K::Whole, 0, 0},
        {"bytes=1-2x", K::Whole, 0, 0},
        {"bytes= 3 - 4 ", K::Partial, 3, 4},
    };
    for (const auto& c : cases) {
        // With 100 bytes the positions run from 0 to 99. So "90-500" is clamped to 90-99, "-5"
        // means the last five bytes, 95-99, and "-500" covers everything yet stays partial. A
        // start at 100 or a suffix of zero is unsatisfiable, while malformed, reversed or multiple
        // ranges fall back to the whole file.
        const ByteRange r = parseByteRange(c.header, 100);
        EXPECT_EQ(r.kind, c.kind) << c.header.value_or("(none)");
        if (c.kind == K::Partial) {
            EXPECT_EQ(r.first, c.first) << *c.header;
            EXPECT_EQ(r.last, c.last) << *c.header;
        }
    }
    // An empty body has no byte 0, so even the open range from the start cannot be met.
    EXPECT_EQ(parseByteRange("bytes=0-", 0).kind, ByteRange::Kind::Unsatisfiable);
}

TEST(MimeTypes, WebTypesAndFallbacks) {
    struct Case {
        const char* ext;
        const char* mime;
    } cases[] = {{"html", "text/html"},        {"JS", "text/javascript"}, {"mjs", "text/javascript"},
                 {"css", "text/css"},          {"json", "application/json"}, {"wasm", "application/wasm"},
                 {"svg", "image/svg+xml"},     {"woff2", "font/woff2"},   {"mp4", "video/mp4"},
                 {"MP3", "audio/mpeg"},        {"", "application/octet-stream"},
                 {"no-such-extension-here", "application/octet-stream"}};
    // The lookup ignores case, and an empty or unknown extension gives the generic binary type.
    for (const auto& c : cases) EXPECT_EQ(mimeTypeForExtension(c.ext), c.mime) << c.ext;
    EXPECT_EQ(pathExtension("/a/b.tar.gz"), "gz");
    // Only the last path component counts: the dot in the folder name is no extension, and neither
    // is the leading dot of a hidden file below.
    EXPECT_EQ(pathExtension("/a.b/LICENSE"), "");
    EXPECT_EQ(pathExtension("/a/.hidden"), "");
    EXPECT_EQ(pathExtension("/a/page.html/"), "html");
}

class AssetResolverTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write("app/www/index.html", "start");
        dir.write("app/www/js/app.js", "js");
        dir.write("app/www/img/pic.PNG", "png");
        dir.write("app/config.xml", "<widget/>");
        dir.write("data/Documents/note.txt", "note");
        dir.write("data/Documents/download", "<script>");
        dir.write("secret/key.txt", "secret");
        // Both links sit inside an allowed root but lead out of it, so a check of the path's text
        // alone would let them through.
        fs::create_symlink(dir.path() / "secret/key.txt", dir.path() / "app/www/link.txt");
        fs::create_symlink(dir.path() / "secret/key.txt", dir.path() / "data/Documents/escape.txt");
        roots.webRoot = dir.path() / "app/www";
        // The start page carries a query, which has to be dropped before it can name a file on
        // disk.
        roots.startPage = "index.html?from=start";
        roots.dataRoots = {dir.path() / "data/Documents"};
    }
    AssetResolution resolve(const std::string& url) const { return resolveAssetRequest(url, "app", roots); }

    TempDir dir;
    LTNHostRoots roots;
};

// A path without an extension that names no file, such as a client-side route or the js folder,
// gets the start page. A missing file with an extension is not found, so a broken image does not
// receive HTML.
TEST_F(AssetResolverTest, ChoosesTheFile) {
    struct Case {
        std::string url;
        std::optional<std::string> file;  // relative to the temp dir, or not found
        std::string mime;
    } cases[] = {
        {"app://localhost/", "app/www/index.html", "text/html"},
        {"app://localhost", "app/www/index.html", "text/html"},
        {"app://localhost/settings/profile", "app/www/index.html", "text/html"},
        {"app://localhost/LICENSE", "app/www/index.html", "text/html"},
        {"app://localhost/js/app.js?v=2#x", "app/www/js/app.js", "text/javascript"},
        {"APP://localhost/js/app.js", "app/www/js/app.js", "text/javascript"},
        {"app://localhost/img/pic.PNG", "app/www/img/pic.PNG", "image/png"},
        {"app://localhost/img/none.png", std::nullopt, "image/png"},
        {"other://localhost/js/app.js", std::nullopt, "text/javascript"},
        {"app://localhost/js", "app/www/index.html", "text/html"},
    };
    for (const auto& c : cases) {
        const auto r = resolve(c.url);
        EXPECT_EQ(r.found, c.file.has_value()) << c.url;
        if (c.file) {
            // The expected path is made canonical too, because the temporary folder may itself be
            // reached through a symbolic link.
            EXPECT_EQ(r.file, fs::weakly_canonical(dir.path() / *c.file)) << c.url;
        }
        // The type is checked for misses as well: it follows from the URL's extension even when no
        // file is found.
        EXPECT_EQ(r.mimeType, c.mime) << c.url;
    }
}

TEST_F(AssetResolverTest, NothingEscapesTheRoots) {
    const std::string docs = (dir.path() / "data/Documents").string();
    const std::string secret = (dir.path() / "secret/key.txt").string();
    // The cases try encoded slashes and dots, a NUL, symbolic links and absolute paths behind the
    // prefix. An encoded slash is refused even where the decoded path would exist, as with
    // js/app.js. /etc/hostname has no extension, yet it must not fall back to the start page.
    for (const std::string& url : {
             std::string("app://localhost/..%2Fconfig.xml"),
             std::string("app://localhost/..%2fconfig.xml"),
             std::string("app://localhost/%2e%2e/config.xml"),
             std::string("app://localhost/js/..%2F..%2Fconfig.xml"),
             std::string("app://localhost/js%2Fapp.js"),
             std::string("app://localhost/link.txt"),
             std::string("app://localhost/js/app.js%00.png"),
             std::string("app://localhost/_app_file_") + secret,
             std::string("app://localhost/_app_file_/etc/hostname"),
             std::string("app://localhost/_app_file_") + docs + "/../../secret/key.txt",
             std::string("app://localhost/_app_file_") + docs + "/%2e%2e/%2e%2e/secret/key.txt",
             std::string("app://localhost/_app_file_") + docs + "/escape.txt",
             std::string("app://localhost/_app_file_relative/note.txt"),
         }) {
        EXPECT_FALSE(resolve(url).found) << url;
    }
}

TEST_F(AssetResolverTest, AppFilesFromTheDataFolders) {
    const std::string docs = (dir.path() / "data/Documents").string();
    auto note = resolve("app://localhost/_app_file_" + docs + "/note.txt");
    ASSERT_TRUE(note.found);
    EXPECT_EQ(note.mimeType, "text/plain");
    // A known extension needs no guard; the file without one, whose content is a script tag, must
    // be marked so that its type is not guessed from the content.
    EXPECT_FALSE(note.noSniff);
    auto bare = resolve("app://localhost/_app_file_" + docs + "/download");
    ASSERT_TRUE(bare.found);
    EXPECT_EQ(bare.mimeType, "application/octet-stream");
    EXPECT_TRUE(bare.noSniff);
    // Every occurrence of the prefix is removed, as the prefix rule says.
    EXPECT_TRUE(resolve("app://localhost/_app_file_" + docs + "/_app_file_/note.txt").found);
}

TEST(AssetResolver, MediaExtensionsIgnoreCase) {
    for (const char* ext : {"mp4", "MP4", "m4v", "mov", "aac", "ac3", "aiff", "au", "flac", "m4a", "mp3", "WAV"})
        EXPECT_TRUE(isMediaExtension(ext)) << ext;
    // webm and ogg are not on the list, so this check is narrower than asking for any audio or
    // video type.
    for (const char* ext : {"webm", "ogg", "html", ""}) EXPECT_FALSE(isMediaExtension(ext)) << ext;
}

}  // namespace
}  // namespace ltn
