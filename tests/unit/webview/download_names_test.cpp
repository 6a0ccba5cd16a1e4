/*
 * Checks how a download gets its file: safeDownloadName reduces a suggested name to one plain file
 * name, and reserveDownloadPath claims a free path for it by creating an empty file.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "support/TestSupport.hpp"
#include "webview/DownloadNames.hpp"

namespace ltn {
namespace {
namespace fs = std::filesystem;

TEST(DownloadNames, SuggestedNamesBecomeOnePlainFileName) {
    // Both kinds of slash separate folders and only the last part is kept. Leading dots and
    // trailing dots or spaces go, control characters become underscores, and a name with nothing
    // left becomes "download".
    struct Case {
        std::string suggested, name;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../etc/passwd", "passwd"},
        {"C:\\Users\\x\\evil.exe", "evil.exe"},
        {"/abs/path/data.csv", "data.csv"},
        {".bashrc", "bashrc"},
        {"..", "download"},
        {"", "download"},
        {"dir/", "download"},
        {"a\nb\tc.txt", "a_b_c.txt"},
        {"trailing. . ", "trailing"},
        {"caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(safeDownloadName(c.suggested), c.name) << c.suggested;
}

TEST(DownloadNames, LongNamesKeepTheirExtensionAndWholeCharacters) {
    std::string longName;
    for (int i = 0; i < 150; ++i) longName += "\xC3\xA9";  // 300 bytes
    // The input has 150 two-byte characters and a 7-byte ending, 307 bytes in all, so it must be
    // cut to fit 200.
    const std::string name = safeDownloadName(longName + ".tar.gz");
    EXPECT_LE(name.size(), 200u);
    EXPECT_EQ(name.substr(name.size() - 3), ".gz");
    // No half character before the extension.
    const std::string stem = name.substr(0, name.size() - 3);
    // The stem is made of two-byte characters, so an odd length would mean that one was split.
    EXPECT_EQ(stem.size() % 2, 0u);
}

TEST(DownloadNames, ReservedNamesNeverOverwrite) {
    test::TempDir dir;
    {
        std::ofstream(dir.path() / "report.pdf") << "earlier";
    }
    auto second = reserveDownloadPath(dir.path(), "report.pdf");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->filename(), "report (2).pdf");
    // The same request gives the next number because the previous call left its file in place.
    auto third = reserveDownloadPath(dir.path(), "report.pdf");
    ASSERT_TRUE(third);
    EXPECT_EQ(third->filename(), "report (3).pdf");
    EXPECT_EQ(fs::file_size(*third), 0u);
    std::ifstream in(dir.path() / "report.pdf");
    std::string kept;
    in >> kept;
    EXPECT_EQ(kept, "earlier");
    auto plain = reserveDownloadPath(dir.path(), "README");
    ASSERT_TRUE(plain);
    EXPECT_EQ(reserveDownloadPath(dir.path(), "README")->filename(), "README (2)");
    // A dangling symbolic link is taken too: nothing is written through it.
    fs::create_symlink(dir.path() / "elsewhere", dir.path() / "link.txt");
    // fs::exists follows links and would call this name free, so the link itself has to count as
    // taken.
    EXPECT_EQ(reserveDownloadPath(dir.path(), "link.txt")->filename(), "link (2).txt");
    EXPECT_FALSE(fs::exists(dir.path() / "elsewhere"));
    // A folder that does not exist gives nothing.
    EXPECT_FALSE(reserveDownloadPath(dir.path() / "missing", "x.txt"));
}

}  // namespace
}  // namespace ltn
