// The reader on real PDFs that nobody here wrote: a manual from Debian's
// documentation packages, compared with an independent reader (qpdf), and
// damaged and encrypted copies of it made here. Skipped when the manual or
// qpdf is not installed (scripts/install-deps installs both).
#include <gtest/gtest.h>
#include <poppler.h>

#include <cstdio>
#include <fstream>

#include "platform/GObjectPtr.hpp"
#include "platform/Value.hpp"
#include "plugins/reader/PageRenderer.hpp"
#include "plugins/reader/PdfTrailer.hpp"
#include "plugins/reader/ReaderDocument.hpp"
#include "plugins/reader/ReaderOutline.hpp"
#include "support/TestSupport.hpp"

namespace ltn {
namespace {
using namespace test;
namespace fs = std::filesystem;

const fs::path kManual = "/usr/share/doc/gnuplot/gnuplot.pdf";

std::optional<std::string> run(const std::string& commandLine) {
    gchar* out = nullptr;
    gint status = 0;
    if (!g_spawn_command_line_sync(commandLine.c_str(), &out, nullptr, &status, nullptr)) return std::nullopt;
    std::string text = out ? out : "";
    g_free(out);
    if (!g_spawn_check_wait_status(status, nullptr)) {
        // qpdf exits 3 for warnings about a damaged file it still read.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 3) return std::nullopt;
    }
    return text;
}

class Corpus : public ::testing::Test {
protected:
    void SetUp() override {
        GCharPtr qpdf(g_find_program_in_path("qpdf"));
        if (!fs::exists(kManual) || !qpdf) GTEST_SKIP() << "gnuplot-doc or qpdf is not installed";
    }
    ReaderFolders folders() const { return {dir.path() / "meta", dir.path() / "thumbs"}; }
    TempDir dir;
};

// The outline in pre-order with the page each entry leads to, as qpdf reads it.
std::vector<std::pair<std::string, int>> qpdfOutline(const fs::path& pdf) {
    auto json = run("qpdf --json=2 --json-key=outlines --json-key=pages " + pdf.string());
    if (!json) return {};
    const Value doc = Value::parse(*json);
    std::map<std::string, int> pageOf;
    for (const auto& page : doc["pages"]) pageOf[page["object"].get<std::string>()] = page["pageposfrom1"].get<int>();
    std::vector<std::pair<std::string, int>> out;
    std::function<void(const Value&)> walk = [&](const Value& list) {
        for (const auto& item : list) {
            const Value& dest = item["dest"];
            const Value* array = dest.is_array() ? &dest : dest.is_object() && dest.contains("/D") ? &dest["/D"] : nullptr;
            int page = 0;
            if (array && !array->empty() && (*array)[0].is_string()) {
                auto it = pageOf.find((*array)[0].get<std::string>());
                if (it != pageOf.end()) page = it->second;
            }
            out.emplace_back(trimmedTitle(item["title"].get<std::string>()), page);
            walk(item["kids"]);
        }
    };
    walk(doc["outlines"]);
    return out;
}

TEST_F(Corpus, TheManualOpensWithItsPagesAndOutlineAsQpdfReadsThem) {
    auto record = ReaderDocument::withDocumentFilePath(folders(), kManual);
    ASSERT_TRUE(record);
    const auto pages = run("qpdf --show-npages " + kManual.string());
    ASSERT_TRUE(pages);
    EXPECT_EQ(record->pageCount(), std::stoi(*pages));

    const auto ours = documentOutline(record->pdfDocument());
    const auto theirs = qpdfOutline(kManual);
    ASSERT_GT(theirs.size(), 100u);
    ASSERT_EQ(ours.size(), theirs.size());
    std::size_t compared = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        EXPECT_EQ(ours[i].title, theirs[i].first) << "entry " << i;
        // qpdf resolves only direct destinations; ours resolves named ones too.
        if (theirs[i].second) {
            EXPECT_EQ(ours[i].target.page, theirs[i].second) << ours[i].title;
            ++compared;
        }
        EXPECT_GE(ours[i].target.page, 1) << ours[i].title;
    }
    EXPECT_GT(compared, 100u);

    // Every page draws.
    PageRenderer renderer(record->source());
    for (int page : {1, record->pageCount() / 2, record->pageCount()}) EXPECT_TRUE(renderer.renderPage(page, 0.25)) << page;

    // The quick check before a full open takes it, and its copies as qpdf
    // writes them: cross-reference streams, and a linearized file.
    EXPECT_TRUE(hasPdfTrailer(kManual));
    for (const char* options : {"--object-streams=generate", "--linearize"}) {
        const fs::path copy = dir.path() / "copy.pdf";
        ASSERT_TRUE(run(std::string("qpdf ") + options + " " + kManual.string() + " " + copy.string()));
        EXPECT_TRUE(hasPdfTrailer(copy)) << options;
    }
}

TEST_F(Corpus, EncryptedCopiesOpenOnlyWithTheirPassword) {
    const fs::path locked = dir.path() / "locked.pdf";
    ASSERT_TRUE(run("qpdf --encrypt s3cr\xC3\xA9t owner 256 -- " + kManual.string() + " " + locked.string()));
    EXPECT_FALSE(ReaderDocument::withDocumentFilePath(folders(), locked));
    EXPECT_FALSE(ReaderDocument::withDocumentFilePath(folders(), locked, "wrong"));
    auto opened = ReaderDocument::withDocumentFilePath(folders(), locked, "s3cr\xC3\xA9t");
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->source()->needsPassword());
    PageRenderer renderer(opened->source());  // another thread's copy opens with the same password
    EXPECT_TRUE(renderer.renderPage(2, 0.25));

    // Readable without a password (only an owner password): opens as it is.
    const fs::path ownerOnly = dir.path() / "owner.pdf";
    ASSERT_TRUE(run("qpdf --encrypt \"\" owner 256 -- " + kManual.string() + " " + ownerOnly.string()));
    EXPECT_TRUE(ReaderDocument::withDocumentFilePath(folders(), ownerOnly));
}

TEST_F(Corpus, DamagedCopiesNeverCrashTheReader) {
    std::ifstream in(kManual, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    for (double keep : {0.01, 0.5, 0.97}) {
        SCOPED_TRACE(keep);
        const fs::path cut = dir.path() / "cut.pdf";
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, static_cast<std::size_t>(bytes.size() * keep));
        auto record = ReaderDocument::withDocumentFilePath(folders(), cut);
        if (!record) continue;  // not openable: no record, which is what callers report
        // What poppler could reconstruct must still be safe to walk and draw.
        documentOutline(record->pdfDocument());
        PageRenderer renderer(record->source());
        for (int page = 1; page <= std::min(record->pageCount(), 5); ++page) renderer.renderPage(page, 0.2);
    }
}

}  // namespace
}  // namespace ltn
