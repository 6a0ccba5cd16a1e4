// The reader's model without a window: state files, records, paging, links,
// outlines, options and the link policy.
#include <gtest/gtest.h>
#include <poppler.h>

#include <fstream>
#include <thread>

#include "PdfFixtures.hpp"
#include "platform/Log.hpp"
#include "plugins/reader/LinkPolicy.hpp"
#include "plugins/reader/PdfTrailer.hpp"
#include "plugins/reader/ReaderDocument.hpp"
#include "plugins/reader/ReaderOptions.hpp"
#include "plugins/reader/ReaderOutline.hpp"
#include "plugins/reader/NavigationScreen.hpp"
#include "plugins/reader/ReaderPagingModel.hpp"
#include "plugins/reader/ReaderTapZones.hpp"
#include "plugins/reader/ReaderViewport.hpp"
#include "support/TestSupport.hpp"

namespace ltn {
namespace {
using namespace test;
namespace fs = std::filesystem;

// Only builds the two paths and creates nothing. A test that expects a state file therefore also
// relies on the reader creating the metadata folder, whose name contains a space.
ReaderFolders foldersIn(const TempDir& dir) { return {dir.path() / "data/Reader Metadata", dir.path() / "cache/thumbs"}; }

// Counts the entries of the metadata folder. If the folder does not exist, the iterator's
// constructor sets ec and the loop body does not run, so a missing folder and an empty one both
// count as 0. The error_code overloads keep a file system error from throwing in the middle of a
// test.
std::size_t stateFiles(const ReaderFolders& folders) {
    std::error_code ec;
    std::size_t n = 0;
    for (fs::directory_iterator it(folders.metadata, ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
}

TEST(ReaderState, RoundTripsEveryKeyInAKeyedArchive) {
    ReaderState state;
    state.fileGUID = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    // A quarter is exact in binary, so the fraction has to come back unchanged; storing whole
    // seconds would show here.
    state.fileDate = 787000000.25;
    state.pageCount = 311;
    state.pageNumber = 42;
    // 2^33 + 5 = 8589934597 does not fit in 32 bits. A size narrowed to 32 bits on the way would
    // come back as 5.
    state.fileSize = (1ull << 33) + 5;
    state.lastOpen = 0;
    // No index, a single index, one unbroken run, and several runs with gaps between them (1-2, 9,
    // 200-201, 100000). The values also grow past one and two bytes. 100000 lies far beyond the
    // page count of 311, so the codec must keep bookmarks as they are; fitting them to the
    // document happens when a document is opened.
    for (auto bookmarks : {std::set<std::int64_t>{}, std::set<std::int64_t>{7}, std::set<std::int64_t>{3, 4, 5},
                           std::set<std::int64_t>{1, 2, 9, 200, 201, 100000}}) {
        state.bookmarks = bookmarks;
        const auto bytes = encodeReaderState(state);
        ASSERT_EQ(std::string(bytes.data(), 8), "bplist00");
        const std::string text(bytes.begin(), bytes.end());
        // A binary property list stores ASCII strings as plain bytes, so the class and key names
        // can be found by searching the raw archive. These names are part of the file format:
        // renaming one changes what is on disk even if the round trip below still works.
        for (const char* key : {"NSKeyedArchiver", "$objects", "ReaderDocument", "FileGUID", "FileDate", "PageCount",
                                "PageNumber", "Bookmarks", "FileSize", "LastOpen", "NSMutableIndexSet"})
            EXPECT_NE(text.find(key), std::string::npos) << key;
        auto back = decodeReaderState(bytes.data(), bytes.size());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->fileGUID, state.fileGUID);
        EXPECT_DOUBLE_EQ(back->fileDate, state.fileDate);
        EXPECT_EQ(back->pageCount, 311);
        EXPECT_EQ(back->pageNumber, 42);
        EXPECT_EQ(back->fileSize, state.fileSize);
        EXPECT_DOUBLE_EQ(back->lastOpen, 0);
        EXPECT_EQ(back->bookmarks, bookmarks);
        // Any cut of the file is refused, never half read.
        for (std::size_t cut : {bytes.size() / 3, bytes.size() - 1}) EXPECT_FALSE(decodeReaderState(bytes.data(), cut));
    }
    // The right magic with nothing usable after it, then the XML form of a property list. Both
    // lengths are the exact lengths of the literals, 15 and 8, without the closing NUL.
    EXPECT_FALSE(decodeReaderState("bplist00garbage", 15));
    EXPECT_FALSE(decodeReaderState("<plist/>", 8));
}

// Each case overwrites the same f.pdf. The explicit length 11 is needed to get the NUL into the
// string, since building from the literal alone would stop at "ab". With 1024 spaces in front, the
// header starts at offset 1024, the first byte outside the searched range.
TEST(ReaderDocument, IsPDFLooksForTheHeaderBeforeTheFirstNul) {
    TempDir dir;
    struct Case {
        const char* what;
        std::string content;
        bool pdf;
    } cases[] = {
        {"header at the start", "%PDF-1.7\n", true},
        {"header after junk", "junk junk %PDF-1.4", true},
        {"header after a NUL", std::string("ab\0%PDF-1.4", 11), false},
        {"header beyond 1024 bytes", std::string(1024, ' ') + "%PDF", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ReaderDocument::isPDF(dir.write("f.pdf", c.content)), c.pdf);
    }
    // A directory and a missing path are answered with false like any other file that is no PDF,
    // so callers need no check of their own first.
    EXPECT_FALSE(ReaderDocument::isPDF(dir.path()));
    EXPECT_FALSE(ReaderDocument::isPDF(dir.path() / "missing.pdf"));
}

TEST(PdfTrailer, OnlyTheEndsOfTheFileAreRead) {
    TempDir dir;
    const std::string pdf = plainPdf(2);
    // Searching for "xref\n0 " finds the table itself. Plain "xref" would match inside the later
    // "startxref" instead.
    const std::size_t xref = pdf.rfind("xref\n0 ");
    // Keeps the body and the table and replaces everything from the last startxref on, so the
    // cases built with it differ only in the tail under test.
    auto withTrailer = [&](const std::string& trailer) { return pdf.substr(0, pdf.rfind("startxref")) + trailer; };
    struct Case {
        const char* what;
        std::string content;
        bool trailer;
    } cases[] = {
        {"a whole document", pdf, true},
        {"a few bytes after %%EOF", pdf + "\r\n\0\0junk", true},
        {"an offset with blanks before the table", withTrailer("startxref\n" + std::to_string(xref - 1) + "\n%%EOF\n"), true},
        {"a cross-reference stream", "%PDF-1.5\n12 0 obj\n<< /Type /XRef >>\nstartxref\n9\n%%EOF", true},
        {"zeros past the last kilobyte", pdf + std::string(2048, '\0'), false},
        {"no %%EOF", withTrailer("startxref\n" + std::to_string(xref) + "\n"), false},
        {"an offset past the end", withTrailer("startxref\n" + std::to_string(pdf.size() * 2) + "\n%%EOF\n"), false},
        {"an offset at no table", withTrailer("startxref\n20\n%%EOF\n"), false},
        {"an offset of 25 digits", withTrailer("startxref\n9999999999999999999999999\n%%EOF\n"), false},
        {"no offset", withTrailer("startxref\n%%EOF\n"), false},
        {"a header alone", "%PDF-1.7\n", false},
        {"empty", "", false},
    };
    // In the stream case the offset 9 is the length of "%PDF-1.5\n", so it points exactly at "12 0
    // obj". An offset may thus lead either to a table or to an object holding a cross-reference
    // stream. The offset of 25 digits is too large for 64 bits and must be refused rather than
    // wrapped into some valid position.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hasPdfTrailer(dir.write("f.pdf", c.content)), c.trailer);
    }
    // A header and a gigabyte of zeros, as a sparse file.
    const fs::path sparse = dir.write("sparse.pdf", "%PDF-1.7\n");
    // Grows the 9-byte file to 2^30 bytes of zeros, so its last kilobyte holds no %%EOF. The check
    // looks only at the answer; code that read the whole file would show up as a slow test, not as
    // a failed one.
    fs::resize_file(sparse, 1ull << 30);
    EXPECT_FALSE(hasPdfTrailer(sparse));
    EXPECT_FALSE(hasPdfTrailer(dir.path()));
    EXPECT_FALSE(hasPdfTrailer(dir.path() / "missing.pdf"));
}

TEST(ReaderDocument, NewRecordIsWrittenAtOnceAndFoundAgain) {
    TempDir dir;
    const ReaderFolders folders = foldersIn(dir);
    const fs::path file = dir.write("docs/Manual.pdf", plainPdf(5));
    auto first = ReaderDocument::withDocumentFilePath(folders, file);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->pageCount(), 5);
    EXPECT_EQ(first->pageNumber(), 1);
    EXPECT_TRUE(first->bookmarks().empty());
    EXPECT_EQ(first->lastOpen(), 0);
    // 32 hexadecimal digits and four hyphens.
    EXPECT_EQ(first->guid().size(), 36u);
    EXPECT_EQ(first->guid(), ReaderDocument::newGUID().size() == 36 ? first->guid() : "");
    // Digits and hyphens are not lower case either, so this only demands that the letters are
    // capitals. The cast matters because islower is undefined for negative char values.
    for (char c : first->guid()) EXPECT_FALSE(std::islower(static_cast<unsigned char>(c)));
    // Nothing has been archived explicitly yet, so opening the document must have written the
    // state file itself.
    EXPECT_TRUE(fs::exists(ReaderDocument::archiveFilePath(folders, file)));
    EXPECT_EQ(ReaderDocument::archiveFilePath(folders, file).parent_path().filename(), "Reader Metadata");

    first->setPageNumber(4);
    first->toggleBookmark(2);
    first->toggleBookmark(5);
    ASSERT_TRUE(first->archiveDocumentProperties());
    // A second object for the same path has to pick up what the first one archived. The equal GUID
    // shows that the record was found again and not made anew, which would also have put the page
    // back to 1.
    auto again = ReaderDocument::withDocumentFilePath(folders, file);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->guid(), first->guid());
    EXPECT_EQ(again->pageNumber(), 4);
    EXPECT_EQ(again->bookmarks(), (std::set<std::int64_t>{2, 5}));
}

TEST(ReaderDocument, FilesThatAreNotOpenablePDFsGetNoRecordAndNoStateFile) {
    TempDir dir;
    const ReaderFolders folders = foldersIn(dir);
    const std::string good = plainPdf(3);
    // The first two contents do contain the PDF header, so a header check alone would let them
    // through; the file must really open. The third has no header at all.
    for (const std::string& content : {std::string("%PDF-1.4 but nothing else"), good.substr(0, good.size() / 2),
                                       std::string("<html>not a pdf</html>")}) {
        EXPECT_FALSE(ReaderDocument::withDocumentFilePath(folders, dir.write("bad.pdf", content)));
    }
    // Holds whether the metadata folder was never made or is empty. What matters is that a refused
    // file leaves no entry behind.
    EXPECT_EQ(stateFiles(folders), 0u);
}

// The state file's name must depend on more than the PDF's file name, or b would open with a's
// record. Moving a to page 3 and reopening b would then show page 3 instead of 1, and the folder
// would hold one state file instead of two.
TEST(ReaderDocument, SameNameInTwoFoldersKeepsTwoIdentities) {
    TempDir dir;
    const ReaderFolders folders = foldersIn(dir);
    auto a = ReaderDocument::withDocumentFilePath(folders, dir.write("a/Report.pdf", plainPdf(3)));
    auto b = ReaderDocument::withDocumentFilePath(folders, dir.write("b/Report.pdf", plainPdf(8)));
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->guid(), b->guid());
    a->setPageNumber(3);
    ASSERT_TRUE(a->archiveDocumentProperties());
    auto b2 = ReaderDocument::withDocumentFilePath(folders, b->filePath());
    EXPECT_EQ(b2->pageNumber(), 1);
    EXPECT_EQ(b2->guid(), b->guid());
    EXPECT_EQ(stateFiles(folders), 2u);
}

TEST(ReaderDocument, AReplacedFileGetsAFreshIdentityAndItsStateFitted) {
    TempDir dir;
    const ReaderFolders folders = foldersIn(dir);
    const fs::path file = dir.write("Book.pdf", plainPdf(9));
    auto before = ReaderDocument::withDocumentFilePath(folders, file);
    before->setPageNumber(9);
    before->toggleBookmark(2);
    before->toggleBookmark(8);
    ASSERT_TRUE(before->archiveDocumentProperties());

    // Same path, so the old state file is found, but it describes nine pages and the file now has
    // four. Page 9 is pulled back to 4, the last page; bookmark 8 is dropped because that page is
    // gone, and bookmark 2 stays.
    writeFile(file, plainPdf(4));
    auto after = ReaderDocument::withDocumentFilePath(folders, file);
    ASSERT_TRUE(after);
    EXPECT_NE(after->guid(), before->guid());  // its thumbnails are not the old ones
    EXPECT_EQ(after->pageCount(), 4);
    EXPECT_EQ(after->pageNumber(), 4);
    EXPECT_EQ(after->bookmarks(), (std::set<std::int64_t>{2}));

    // Replaced by something that is no PDF: no record, whatever the state says.
    writeFile(file, "plain text");
    EXPECT_FALSE(ReaderDocument::withDocumentFilePath(folders, file));
}

TEST(ReaderDocument, DamagedOrPartialStateFilesAreReadTolerantly) {
    TempDir dir;
    const ReaderFolders folders = foldersIn(dir);
    const fs::path file = dir.write("Doc.pdf", plainPdf(2));
    // The archive path is computed from the folders and the file path alone, so the test can plant
    // a state file before the document is first opened.
    const fs::path archive = ReaderDocument::archiveFilePath(folders, file);
    // Starts with the right magic but cannot be decoded. The document must still open, with the
    // defaults of a new record.
    writeFile(archive, "bplist00 broken");
    auto fresh = ReaderDocument::withDocumentFilePath(folders, file);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->pageNumber(), 1);

    // A state that decodes but lacks its GUID is repaired, not thrown away: a new GUID is filled
    // in while the other values are kept. Page 2 exists in this two-page file, so fitting the page
    // number does not hide a lost value.
    ReaderState noGuid = fresh->state();
    noGuid.fileGUID.clear();
    noGuid.pageNumber = 2;
    ASSERT_TRUE(writeReaderState(archive, noGuid));
    auto restored = ReaderDocument::withDocumentFilePath(folders, file);
    EXPECT_EQ(restored->guid().size(), 36u);
    EXPECT_EQ(restored->pageNumber(), 2);
}

TEST(ReaderDocument, PasswordsAreCutAtACharacterBoundary) {
    EXPECT_EQ(truncatedPassword("secret"), "secret");
    // The limit is 126 bytes, counted in bytes and not in characters.
    EXPECT_EQ(truncatedPassword(std::string(130, 'a')).size(), 126u);
    // 125 ASCII bytes and a two-byte "é": the "é" would straddle byte 126.
    const std::string mixed = std::string(125, 'a') + "\xC3\xA9" + "b";
    // The result has 125 bytes, one below the limit, because keeping byte 126 would leave the
    // first half of the "é" alone. The "b" above is a literal of its own since "\xA9b" would be
    // read as one longer hexadecimal escape.
    EXPECT_EQ(truncatedPassword(mixed), std::string(125, 'a'));
    // Rounds down to an even whole number: 791.9 becomes 791 and then 790. Rounding to the nearest
    // even number would give 792.
    EXPECT_EQ(evenSide(612.7), 612);
    EXPECT_EQ(evenSide(791.9), 790);
}

// The screen tables for 1…7 pages and the three modes, as properties.
TEST(ReaderPagingModel, EveryPageShowsOnExactlyOneScreenAndTurnsStopAtTheEnds) {
    for (auto mode : {ReaderViewMode::Single, ReaderViewMode::Double, ReaderViewMode::Cover}) {
        for (int n = 1; n <= 7; ++n) {
            SCOPED_TRACE("mode " + std::to_string(int(mode)) + ", " + std::to_string(n) + " pages");
            ReaderPagingModel m(n, mode);
            // Counts how often each page is shown across all screens of the document.
            std::map<int, int> shownOn;
            for (int s = 1; s <= m.screenCount(); ++s) {
                // Both the first page of a screen and the page stored for it must lead back to the
                // same screen. Otherwise saving and reopening, or switching by page number, would
                // land somewhere else.
                EXPECT_EQ(m.screenOf(m.firstPageOf(s)), s);
                EXPECT_EQ(m.screenOf(m.pageRecordedFor(s)), s);
                // A page number of 0 stands for an empty side and is not counted.
                for (int p : {m.leftPageOf(s), m.rightPageOf(s)})
                    if (p) ++shownOn[p];
            }
            for (int p = 1; p <= n; ++p) EXPECT_EQ(shownOn[p], 1) << "page " << p;
            // The loop above has already inserted an entry for each page from 1 to n, so a larger
            // map means that some screen showed a page outside the document.
            EXPECT_EQ(shownOn.size(), static_cast<std::size_t>(n));
            for (int p = 1; p <= n; ++p) {
                EXPECT_LE(m.screenOf(m.pageAfter(p)), m.screenCount());
                EXPECT_GE(m.screenOf(m.pageBefore(p)), 1);
            }
            EXPECT_EQ(m.pageAfter(n), n);  // the last page turns nowhere
        }
    }
    // Double mode pairs from page 1: five pages give 1-2, 3-4 and 5 alone on the left. Screen 2 is
    // recorded as page 4, its right page.
    ReaderPagingModel twoUp(5, ReaderViewMode::Double);
    EXPECT_EQ(twoUp.screenCount(), 3);
    EXPECT_EQ(twoUp.layoutOf(3), ScreenLayout::LeftOnly);
    EXPECT_EQ(twoUp.leftPageOf(3), 5);
    EXPECT_EQ(twoUp.pageRecordedFor(2), 4);
    // Cover mode puts page 1 alone on the right and pairs from page 2: 1, 2-3, 4-5. Here screen 2
    // is recorded as page 2, its left page, so the side that is recorded depends on the mode.
    ReaderPagingModel cover(5, ReaderViewMode::Cover);
    EXPECT_EQ(cover.screenCount(), 3);
    EXPECT_EQ(cover.layoutOf(1), ScreenLayout::RightOnly);
    EXPECT_EQ((std::pair{cover.leftPageOf(2), cover.rightPageOf(2)}), (std::pair{2, 3}));
    EXPECT_EQ((std::pair{cover.leftPageOf(3), cover.rightPageOf(3)}), (std::pair{4, 5}));
    EXPECT_EQ(cover.pageRecordedFor(2), 2);
    // With four pages the pairs are 1, 2-3 and 4, so the last screen has only its left side.
    ReaderPagingModel cover4(4, ReaderViewMode::Cover);
    EXPECT_EQ(cover4.layoutOf(3), ScreenLayout::LeftOnly);
    // An odd page on the last two-page screen (after a jump) still stops there.
    EXPECT_EQ(twoUp.pageAfter(5), 5);
    // Pages 5 and 6 share the last screen, so turning from 5 must stay at 5 and not move on to 6.
    EXPECT_EQ(ReaderPagingModel(6, ReaderViewMode::Double).pageAfter(5), 5);
}

TEST(ReaderOptions, TruthRuleAndPaths) {
    // Covers the truth rule by type: true and non-zero numbers (1, 2.5) count as true, while 0 and
    // any string, even "yes", do not. "outline" is a bare true and no object, so the path
    // outline/enabled finds nothing and is false, as is the absent "search".
    const Value options = Value::parse(R"({"print": {"enabled": true}, "email": {"enabled": 1},
        "openWith": {"enabled": 0}, "bookmarks": {"enabled": "yes"}, "outline": true,
        "autoClose": {"onPause": 2.5}, "title": "T", "documentView": {"closeLabel": "Close"}})");
    struct Case {
        const char* key;
        const char* sub;
        bool expected;
    } cases[] = {{"print", "enabled", true},    {"email", "enabled", true},  {"openWith", "enabled", false},
                 {"bookmarks", "enabled", false}, {"outline", "enabled", false}, {"autoClose", "onPause", true},
                 {"search", "enabled", false}};
    for (const auto& c : cases) EXPECT_EQ(optionIsTrue(options, c.key, c.sub), c.expected) << c.key;
    EXPECT_EQ(optionText(options, "title"), "T");
    EXPECT_EQ(optionText(options, "documentView", "closeLabel"), "Close");
    // An absent section gives no text at all instead of an empty one, so a caller can tell "not
    // set" apart and use its own label.
    EXPECT_FALSE(optionText(options, "navigationView", "closeLabel"));
    EXPECT_FALSE(optionIsTrue(Value(), "print", "enabled"));
}

TEST(LinkPolicy, OnlyWebAndMailLinksLeaveTheApplication) {
    // Collects the log for the check at the end of the test; the scope object puts the sink in
    // place for as long as the test runs.
    CapturingLogSink log;
    ScopedLogSink scope(log);
    LinkPolicy policy;
    EXPECT_EQ(policy.externalURL("https://example.org/a"), "https://example.org/a");
    // The scheme is compared without regard to case, but the link is handed back exactly as
    // written.
    EXPECT_EQ(policy.externalURL("HTTP://example.org"), "HTTP://example.org");
    EXPECT_EQ(policy.externalURL("mailto:a@example.org"), "mailto:a@example.org");
    EXPECT_EQ(policy.externalURL("www.example.org"), "http://www.example.org");
    for (const char* bad : {"file:///etc/passwd", "smb://host/share", "javascript:alert(1)", "x-custom:run", "relative"})
        EXPECT_FALSE(policy.externalURL(bad)) << bad;
    EXPECT_TRUE(log.containsSubstring("[pdfviewer] link not opened: file:///etc/passwd"));
}

// --- links and outlines on poppler ---

struct OpenedPdf {
    // Members are destroyed in reverse order, so the document goes before the source that opened
    // it. Keep source declared first.
    std::shared_ptr<PdfSource> source;
    PopplerDocumentPtr document;
};

// The document may come back null if the content does not open, which is why tests assert on it
// before using it.
OpenedPdf openPdf(const TempDir& dir, const std::string& content) {
    OpenedPdf o;
    o.source = PdfSource::file(dir.write("doc.pdf", content));
    o.document = o.source->open("");
    return o;
}

// Takes pages counted from 1, as the reader does; poppler counts from 0. The page is released on
// return, so the areas must not depend on it.
std::vector<LinkArea> linksOfPage(PopplerDocument* document, int page) {
    PopplerPagePtr p(poppler_document_get_page(document, page - 1));
    return pageLinks(document, p.get());
}

// The rectangle is in PDF coordinates, with the origin at the bottom left. The action is inserted
// as raw dictionary text, so it can be either an /A entry or a bare /Dest.
std::string linkAnnot(const std::string& rect, const std::string& action) {
    return "<< /Type /Annot /Subtype /Link /Rect " + rect + " /Border [0 0 0] " + action + " >>";
}

TEST(ReaderLinks, TargetsResolveToPagesAndURLs) {
    TempDir dir;
    PdfObjects objects;
    // One name tree leaf with both permitted forms of a value: the destination array itself for
    // alpha, and a dictionary holding it under /D for delta. The names must stay sorted and within
    // /Limits, since a lookup in the tree relies on both.
    const int leaf = objects.add("<< /Limits [(alpha) (delta)] /Names [(alpha) [%PAGE2% /Fit] (delta) << /D [%PAGE3% /Fit] >>] >>");
    const int kids = objects.add("<< /Kids [" + ref(leaf) + "] >>");
    std::vector<FixturePage> pages(5);
    pages[0].annots = {
        linkAnnot("[10 700 110 720]", "/A << /S /GoTo /D [%PAGE4% /Fit] >>"),
        linkAnnot("[10 600 110 620]", "/A << /S /GoTo /D [3 /Fit] >>"),
        linkAnnot("[10 500 110 520]", "/A << /S /GoTo /D (alpha) >>"),
        linkAnnot("[10 400 110 420]", "/Dest (delta)"),
        linkAnnot("[10 300 110 320]", "/Dest /old"),
        linkAnnot("[10 200 110 220]", "/A << /S /URI /URI (http://example.org/a b) >>"),
        linkAnnot("[10 100 110 120]", "/A << /S /Launch /F (calc.exe) >>"),
        linkAnnot("[200 100 300 120]", "/A << /S /GoTo /D (nowhere) >>"),
    };
    // poppler looks in the name tree only when the catalog has no old-style
    // /Dests; real documents carry one or the other.
    const std::string catalog = "/Names << /Dests " + ref(kids) + " >>";
    OpenedPdf pdf = openPdf(dir, buildPdf(pages, catalog, &objects));
    ASSERT_TRUE(pdf.document);
    auto links = linksOfPage(pdf.document.get(), 1);
    // Keeps two outcomes apart: "(no link)" means no area was hit, while an empty text means a
    // link was hit whose target could not be resolved.
    auto targetAt = [&](double x, double y) {
        const LinkArea* hit = hitTest(links, x, y);
        return hit ? hit->target.text() : std::string("(no link)");
    };
    // Rect [10 700 110 720] on a 792-high page covers y 72 to 92.
    EXPECT_EQ(targetAt(10, 72), "4");
    // The left and top edges belong to the area, the right and bottom ones do not: x = 10 and y =
    // 72 hit, x = 110 and y = 92 miss. Links that touch therefore never both claim a point on
    // their common edge.
    EXPECT_EQ(targetAt(109.9, 91.9), "4");
    EXPECT_EQ(targetAt(110, 80), "(no link)");
    EXPECT_EQ(targetAt(50, 92), "(no link)");
    EXPECT_EQ(targetAt(50, 180), "4");   // integer 3 → page 4
    EXPECT_EQ(targetAt(50, 280), "2");   // named, through Kids
    EXPECT_EQ(targetAt(50, 380), "3");   // named, value is a dictionary with /D
    EXPECT_EQ(targetAt(50, 480), "");    // no old-style /Dests here
    // The space in the URI is percent-encoded when the link is read, before any link policy sees
    // it.
    EXPECT_EQ(targetAt(50, 580), "http://example.org/a%20b");
    EXPECT_EQ(targetAt(50, 680), "");    // other actions lead nowhere
    EXPECT_EQ(targetAt(250, 680), "");   // unknown name
}

TEST(ReaderLinks, OldStyleDestsResolve) {
    TempDir dir;
    std::vector<FixturePage> pages(5);
    pages[0].annots = {linkAnnot("[10 300 110 320]", "/Dest /old"), linkAnnot("[10 200 110 220]", "/Dest /missing")};
    OpenedPdf pdf = openPdf(dir, buildPdf(pages, "/Dests << /old << /D [%PAGE5% /Fit] >> >>"));
    auto links = linksOfPage(pdf.document.get(), 1);
    // The rectangle from 300 to 320 covers y 472 to 492 on the 792-high page. hitTest returns null
    // for a miss, so the pointer is asserted before it is followed.
    ASSERT_TRUE(hitTest(links, 50, 480));
    EXPECT_EQ(hitTest(links, 50, 480)->target.page, 5);
    ASSERT_TRUE(hitTest(links, 50, 580));
    // A name that is not in /Dests still leaves an area on the page, only with an empty target.
    EXPECT_TRUE(hitTest(links, 50, 580)->target.empty());
}

TEST(ReaderLinks, TheLaterOfTwoOverlappingLinksWins) {
    TempDir dir;
    std::vector<FixturePage> pages(3);
    pages[0].annots = {linkAnnot("[0 0 300 300]", "/A << /S /GoTo /D [1 /Fit] >>"),
                       linkAnnot("[100 100 200 200]", "/A << /S /GoTo /D [2 /Fit] >>")};
    OpenedPdf pdf = openPdf(dir, buildPdf(pages));
    auto links = linksOfPage(pdf.document.get(), 1);
    ASSERT_EQ(links.size(), 2u);
    // Height 150 lies in both rectangles, and the second annotation, drawn on top, decides.
    // Integer destinations count from 0, so its 2 means page 3. The point at 50, 50 is only in the
    // larger rectangle, whose 1 means page 2.
    EXPECT_EQ(hitTest(links, 150, 792 - 150)->target.page, 3);
    EXPECT_EQ(hitTest(links, 50, 792 - 50)->target.page, 2);
}

std::string outlineItem(const std::string& fields) { return "<< " + fields + " >>"; }

TEST(ReaderOutline, FlattensInPreOrderAndSkipsUntitledItems) {
    TempDir dir;
    PdfObjects objects;
    // Outline items refer to their parents, siblings and children in both directions, so all
    // object numbers are reserved before the first item is written.
    const int root = objects.reserve();
    const int a = objects.reserve(), a1 = objects.reserve(), a2 = objects.reserve(), untitled = objects.reserve(),
              hidden = objects.reserve(), b = objects.reserve(), web = objects.reserve();
    objects.set(root, outlineItem("/Type /Outlines /First " + ref(a) + " /Last " + ref(web) + " /Count 5"));
    // The blanks and the tab around the title must be gone in the result.
    objects.set(a, outlineItem("/Title (  Chapter A\t) /Parent " + ref(root) + " /Next " + ref(untitled) + " /First " +
                               ref(a1) + " /Last " + ref(a2) + " /Dest [%PAGE2% /Fit]"));
    objects.set(a1, outlineItem("/Title (A.1) /Parent " + ref(a) + " /Next " + ref(a2) + " /Dest [%PAGE3% /Fit]"));
    objects.set(a2, outlineItem("/Title (A.2) /Parent " + ref(a) + " /Prev " + ref(a1) + " /A << /S /GoTo /D [3 /Fit] >>"));
    // Has no /Title, so it is left out together with its child Hidden, although that child has a
    // title and a valid target. Its /Next must still be followed, or B and Web would be lost.
    objects.set(untitled, outlineItem("/Parent " + ref(root) + " /Next " + ref(b) + " /First " + ref(hidden) + " /Last " +
                                      ref(hidden) + " /Dest [%PAGE1% /Fit]"));
    objects.set(hidden, outlineItem("/Title (Hidden) /Parent " + ref(untitled) + " /Dest [%PAGE1% /Fit]"));
    objects.set(b, outlineItem("/Title (B) /Parent " + ref(root) + " /Next " + ref(web) + " /Dest [%PAGE5% /Fit]"));
    objects.set(web, outlineItem("/Title (Web) /Parent " + ref(root) + " /A << /S /URI /URI (https://example.org/) >>"));
    OpenedPdf pdf = openPdf(dir, buildPdf(std::vector<FixturePage>(5), "/Outlines " + ref(root), &objects));
    ASSERT_TRUE(pdf.document);
    const auto outline = documentOutline(pdf.document.get());
    std::vector<std::string> seen;
    // Each entry becomes "level title → target", with top-level items at level 0, so a single
    // comparison checks order, nesting and targets.
    for (const auto& e : outline) seen.push_back(std::to_string(e.level) + " " + e.title + " → " + e.target.text());
    EXPECT_EQ(seen, (std::vector<std::string>{"0 Chapter A → 2", "1 A.1 → 3", "1 A.2 → 4", "0 B → 5",
                                              "0 Web → https://example.org/"}));
}

TEST(ReaderOutline, CyclesAndDeepNestingEnd) {
    TempDir dir;
    PdfObjects objects;
    const int root = objects.reserve();
    const int x = objects.reserve(), y = objects.reserve();
    objects.set(root, outlineItem("/Type /Outlines /First " + ref(x) + " /Last " + ref(y)));
    // x → y → x … through Next, and y's child is x again.
    objects.set(x, outlineItem("/Title (X) /Parent " + ref(root) + " /Next " + ref(y) + " /Dest [%PAGE1% /Fit]"));
    objects.set(y, outlineItem("/Title (Y) /Parent " + ref(root) + " /Next " + ref(x) + " /First " + ref(x) +
                               " /Last " + ref(x) + " /Dest [%PAGE1% /Fit]"));
    OpenedPdf pdf = openPdf(dir, buildPdf(std::vector<FixturePage>(1), "/Outlines " + ref(root), &objects));
    ASSERT_TRUE(pdf.document);
    // Both limits are needed for a walk that does not remember visited items. The /Next cycle
    // between X and Y stays on one level, so only the entry limit of 1000 ends it; the step from Y
    // down to X goes one level deeper each time, and the depth limit of 8 ends that, leaving
    // levels 0 to 7.
    const auto outline = documentOutline(pdf.document.get(), OutlineLimits{8, 1000});
    EXPECT_LE(outline.size(), 1000u);
    for (const auto& e : outline) EXPECT_LT(e.level, 8);
}

}  // namespace
}  // namespace ltn

namespace ltn {
namespace {

TEST(ReaderScreenModels, TapZonesAndThePageBar) {
    struct Tap {
        double x;
        TapZone zone;
    } taps[] = {{0, TapZone::PreviousPage}, {47.9, TapZone::PreviousPage}, {48, TapZone::Content},
                {351.9, TapZone::Content}, {352, TapZone::NextPage}, {399, TapZone::NextPage}};
    // At a width of 400 the side zones are 48 wide. The left one ends just before 48, and the
    // right one begins exactly at 352 = 400 - 48.
    for (const auto& t : taps) EXPECT_EQ(tapZone(t.x, 400), t.zone) << t.x;

    PageBarModel bar{100, 400};
    EXPECT_EQ(bar.thumbCount(), 16);  // trunc((400 - 8) / 24)
    EXPECT_EQ(bar.pageOfThumb(0), 1);
    // The formula used for thumb 8 below would give trunc(15 · 100 / 15 + 1) = 101 here, so the
    // result has to be capped at the page count. Thumb 1 of two pages is capped the same way, from
    // 3 to 2.
    EXPECT_EQ(bar.pageOfThumb(15), 100);
    EXPECT_EQ(bar.pageOfThumb(8), 54);  // trunc(8 · 100 / 15 + 1)
    EXPECT_EQ((PageBarModel{5, 400}.thumbCount()), 5);  // never more than the pages
    EXPECT_EQ((PageBarModel{2, 400}.pageOfThumb(1)), 2);
    // Each of the 100 pages gets 400 / 100 = 4 units of the bar: 3.99 is still page 1, 4 is page
    // 2, and 399 gives trunc(99.75) + 1 = 100. Positions left or right of the bar, as in a drag
    // that leaves it, stay at the first or last page.
    EXPECT_EQ(bar.pageAt(-20), 1);
    EXPECT_EQ(bar.pageAt(0), 1);
    EXPECT_EQ(bar.pageAt(3.99), 1);
    EXPECT_EQ(bar.pageAt(4), 2);
    EXPECT_EQ(bar.pageAt(399), 100);
    EXPECT_EQ(bar.pageAt(5000), 100);
}

TEST(ReaderScreenModels, TheViewportZoomsAboutTheFocusPansToTheEdgesAndTurnsUnzoomed) {
    const ViewSize view{800, 600};
    const PageSize letter{612, 792};
    ReaderViewport viewport(12, 3);
    // Pages 0 and 13 lie outside 1 to 12. A refused jump must leave the current page alone.
    EXPECT_FALSE(viewport.goTo(0));
    EXPECT_FALSE(viewport.goTo(13));
    EXPECT_EQ(viewport.currentPage(), 3);

    // The page point under the focus stays under it.
    const PageTransform before = viewport.transformOf(3, letter, view);
    // Taken before the zoom, since the same page point has to be found again through the new
    // transform.
    const double px = before.toPageX(600), py = before.toPageY(200);
    EXPECT_TRUE(viewport.setZoom(2, 600, 200, view));
    // The return value tells whether the zoom changed. With an equal zoom, another focus must not
    // move the page either, which the checks below would notice.
    EXPECT_FALSE(viewport.setZoom(2, 10, 10, view)) << "the same zoom again";
    const PageTransform after = viewport.transformOf(3, letter, view);
    EXPECT_NEAR(after.toViewX(px), 600, 1e-9);
    EXPECT_NEAR(after.toViewY(py), 200, 1e-9);
    EXPECT_DOUBLE_EQ(after.scale, 2 * before.scale);

    struct Case {
        double zoom, dx, dy;
        double wantZoom, wantX, wantY;
    } cases[] = {
        {100, 1e6, -1e6, ReaderViewport::kMaxZoom, 800 * 7 / 2.0, -600 * 7 / 2.0},  // clamped zoom, pan to the edges
        {0.1, 50, 50, ReaderViewport::kMinZoom, 0, 0},                               // unzoomed: nothing to pan
    };
    // The cases run in order on one viewport. The first ends at its pan limits of 2800 and -2100,
    // so the second also shows that returning to the smallest zoom drops the old pan, and that
    // panBy then has no room to move.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zoom);
        viewport.setZoom(c.zoom, 400, 300, view);
        viewport.panBy(c.dx, c.dy, view);
        EXPECT_EQ(viewport.zoom(), c.wantZoom);
        EXPECT_DOUBLE_EQ(viewport.pan().x, c.wantX);
        EXPECT_DOUBLE_EQ(viewport.pan().y, c.wantY);
    }

    // Another screen, or another mode, shows unzoomed.
    viewport.setZoom(2, 400, 300, view);
    viewport.panBy(30, 30, view);
    EXPECT_TRUE(viewport.goTo(4));
    EXPECT_FALSE(viewport.isZoomed());
    EXPECT_EQ(viewport.pan().x, 0);
    // The jump has just reset the zoom, so it is set again; otherwise the check after setMode
    // would pass without testing anything.
    viewport.setZoom(2, 400, 300, view);
    viewport.setMode(ReaderViewMode::Double);
    EXPECT_FALSE(viewport.isZoomed());

    // Two pages of a screen meet at the middle.
    const std::vector<int> pages = viewport.pagesOnScreen();
    // Page 4 was current, so in double mode the screen holds pages 3 and 4. The count is asserted
    // because both entries are indexed below.
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(viewport.isOnScreen(pages[1]));
    const PageTransform left = viewport.transformOf(pages[0], letter, view);
    const PageTransform right = viewport.transformOf(pages[1], letter, view);
    // The right edge of the left page and the left edge of the right page, both in view
    // coordinates. Their midpoint must be 400, half the view width, with a gap of at most 2
    // between the pages.
    const double leftEnd = left.toViewX(letter.width), rightStart = right.toViewX(0);
    EXPECT_NEAR((leftEnd + rightStart) / 2, 400, 1e-9);
    EXPECT_LE(rightStart - leftEnd, 2);
}

TEST(ReaderScreenModels, TheRememberedSegmentFallsBackToThePageGrid) {
    using S = NavigationSegment;
    struct Case {
        int remembered;
        bool bookmarks, outline;
        S expected;
    } cases[] = {{0, true, true, S::Thumbnails}, {1, true, false, S::Bookmarks}, {1, false, true, S::Thumbnails},
                 {2, false, true, S::Outline},   {2, true, false, S::Thumbnails}, {7, true, true, S::Thumbnails},
                 {-1, true, true, S::Thumbnails}};
    // The remembered number is 0, 1 or 2 for thumbnails, bookmarks and outline. It counts only if
    // that segment is switched on: 1 with bookmarks off gives thumbnails even though the outline
    // is available. Numbers outside the range, such as 7 or -1, fall back the same way, so a
    // stored value needs no check beforehand.
    for (const auto& c : cases)
        EXPECT_EQ(navigationSegment(c.remembered, c.bookmarks, c.outline), c.expected) << c.remembered;
}

}  // namespace
}  // namespace ltn
