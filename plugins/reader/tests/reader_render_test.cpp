// Rendering, thumbnails and their caches, without a window.
#include <gtest/gtest.h>
#include <poppler.h>

#include <fstream>

#include "PdfFixtures.hpp"
#include "platform/MainLoop.hpp"
#include "plugins/reader/PageRenderer.hpp"
#include "plugins/reader/ReaderLinks.hpp"
#include "plugins/reader/ThumbnailService.hpp"
#include "plugins/reader/Thumbnails.hpp"
#include "support/TestSupport.hpp"

namespace ltn {
namespace {
using namespace test;
namespace fs = std::filesystem;

// A half-open box: x0 and y0 are inside it, x1 and y1 one past it. It starts inverted so that the
// first matching pixel sets all four edges through min and max; a single pixel at (5, 7) gives 5,
// 7, 6, 8. While x1 is still -1 nothing has matched.
struct PixelBox {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    bool empty() const { return x1 < 0; }
};

// Where the bitmap is clearly red.
PixelBox redPixels(cairo_surface_t* s) {
    PixelBox box;
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The stride counts bytes and may include padding after the row, so the row is found
            // in bytes first and only then does x step in 32-bit pixels.
            const auto* px = reinterpret_cast<const std::uint32_t*>(data + y * stride) + x;
            const int r = (*px >> 16) & 0xff, g = (*px >> 8) & 0xff, b = *px & 0xff;
            // The limits leave out blended edge pixels: half red over white is about (255, 128,
            // 128) and fails on green and blue. The box can therefore be slightly smaller than the
            // drawn shape, which the tests allow for with a tolerance.
            if (r > 200 && g < 60 && b < 60) {
                box.x0 = std::min(box.x0, x);
                box.y0 = std::min(box.y0, y);
                box.x1 = std::max(box.x1, x + 1);
                box.y1 = std::max(box.y1, y + 1);
            }
        }
    return box;
}

// A red box drawn exactly under a link, on pages turned every way with a
// crop box away from the origin: the link area must cover the drawn box.
TEST(ReaderLinks, LinkAreasLandWhereTheirPageIsDrawnInEveryRotation) {
    TempDir dir;
    std::vector<FixturePage> pages;
    for (int rotate : {0, 90, 180, 270}) {
        FixturePage p;
        p.mediaBox = "[0 0 700 900]";
        // The crop box is 600 by 700 points, so a turned page has a different size from an upright
        // one. Its offsets, 50 and 120, differ too, so that swapping or forgetting one of them
        // moves the link visibly.
        p.cropBox = "[50 120 650 820]";  // origin x ≠ y
        p.rotate = rotate;
        // The fill covers x 100 to 250 and y 600 to 640, the same corners as the link's Rect. On
        // the unrotated page that is 50 to 200 from the crop box's left and 180 to 220 from its
        // top (820 - 640 and 820 - 600), since PDF's y axis points up.
        p.contents = "1 0 0 rg 100 600 150 40 re f";
        p.annots = {"<< /Type /Annot /Subtype /Link /Rect [100 600 250 640] /Border [0 0 0] /A << /S /URI /URI (https://example.org/) >> >>"};
        pages.push_back(p);
    }
    auto source = PdfSource::file(dir.write("rotated.pdf", buildPdf(pages)));
    auto document = source->open("");
    ASSERT_TRUE(document);
    PageRenderer renderer(source);
    for (int page = 1; page <= 4; ++page) {
        SCOPED_TRACE("rotation " + std::to_string((page - 1) * 90));
        const PageSize size = renderer.pageSize(page);
        // Pages 2 and 4 are turned by 90 and 270 degrees, so their width and height change places.
        if (page % 2 == 0) EXPECT_EQ(std::pair(size.width, size.height), std::pair(700.0, 600.0));
        else EXPECT_EQ(std::pair(size.width, size.height), std::pair(600.0, 700.0));
        const double scale = 1.5;
        CairoSurfacePtr bitmap = renderer.renderPage(page, scale);
        ASSERT_TRUE(bitmap);
        const PixelBox red = redPixels(bitmap.get());
        ASSERT_FALSE(red.empty());
        // Poppler counts pages from 0, the renderer from 1.
        PopplerPagePtr p(poppler_document_get_page(document.get(), page - 1));
        const auto links = pageLinks(document.get(), p.get());
        ASSERT_EQ(links.size(), 1u);
        // With no offset, view coordinates are bitmap pixels. On the unrotated page the link
        // should span 75 to 300 across and 270 to 330 down, which is 50 to 200 and 180 to 220
        // times 1.5.
        const PageTransform t{scale, 0, 0};
        EXPECT_NEAR(t.toViewX(links[0].x), red.x0, 2);
        EXPECT_NEAR(t.toViewY(links[0].y), red.y0, 2);
        EXPECT_NEAR(t.toViewX(links[0].x + links[0].width), red.x1, 2);
        EXPECT_NEAR(t.toViewY(links[0].y + links[0].height), red.y1, 2);
        // A tap in the middle of the red box takes the link.
        const double cx = t.toPageX((red.x0 + red.x1) / 2.0), cy = t.toPageY((red.y0 + red.y1) / 2.0);
        // On the unrotated page the centre pixel (187.5, 300) goes back to (125, 200) in page
        // units, inside the link. The assertion comes first because the next line dereferences the
        // result.
        ASSERT_TRUE(hitTest(links, cx, cy));
        EXPECT_EQ(hitTest(links, cx, cy)->target.url, "https://example.org/");
    }
}

TEST(Thumbnails, NamesAndSizes) {
    // The name pads the page number to seven digits and each side to four. The sides are those of
    // the requested box, not of the drawn image: a 612 by 792 page asked for at 144 by 144 is 110
    // wide but is still filed under 0144x0144.
    EXPECT_EQ(thumbName(3, 144, 144), "0000003-0144x0144");
    struct Case {
        PageSize page;
        int box;
        double scale;
        int w, h;
    } cases[] = {
        {{612, 792}, 144, 1, 110, 144},
        {{792, 612}, 144, 1, 144, 110},
        {{612, 792}, 144, 2, 220, 288},
        {{612, 792}, 32, 1, 24, 32},
        {{100, 100}, 288, 1, 288, 288},  // small pages are scaled up
    };
    // The longer side fills the box and the shorter one follows the page's shape. The expected
    // width is 110 although 612 * 144 / 792 is about 111.3, and scale 2 expects exactly twice
    // that, 220, not the 222 a direct calculation would give.
    for (const auto& c : cases) {
        const ThumbSize s = thumbSize(c.page, c.box, c.box, c.scale);
        EXPECT_EQ(std::pair(s.width, s.height), std::pair(c.w, c.h)) << c.page.width << "x" << c.page.height;
    }
    // Having 36 characters is not enough. The refused names are one character short, have an
    // underscore in place of a hyphen, use letters that are not hex digits, or have the right
    // length with the wrong shape. The purge relies on this to leave foreign folders alone.
    EXPECT_TRUE(isGUIDName("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    for (const char* name : {"0F8FAD5B-D9CB-469F-A165-70867728950", "0F8FAD5B_D9CB-469F-A165-70867728950E",
                             "GGGGGGGG-D9CB-469F-A165-70867728950E", "thirty-six-characters-but-not-a-uuid"})
        EXPECT_FALSE(isGUIDName(name)) << name;
}

// The File service cutting a document the reader has open down to one byte
// (a write at 0 with truncation): pages not read yet come from a file that
// ended. Nothing raises a signal, and what was read before stays.
TEST(PdfSource, AFileCutShortWhileOpenReadsAsDamagedWithoutASignal) {
    TempDir dir;
    const fs::path file = dir.write("long.pdf", plainPdf(400));
    auto source = PdfSource::file(file);
    ASSERT_TRUE(source);
    auto document = source->open("");
    ASSERT_TRUE(document);
    PageRenderer renderer(source);
    ASSERT_TRUE(renderer.renderPage(1, 0.25));
    PopplerPagePtr first(poppler_document_get_page(document.get(), 0));
    ASSERT_TRUE(first);
    // Truncating in place changes the very file the document has open; deleting and recreating it
    // would leave the old contents readable through the open handle. The temporary stream closes
    // at the end of the statement, so the byte is on file for the size check below.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << 'x';
    ASSERT_EQ(fs::file_size(file), 1u);
    for (int page : {400, 200, 2}) {
        SCOPED_TRACE(page);
        // Poppler may return no page at all or one that is damaged, and both are acceptable. The
        // results below are ignored on purpose: the test passes this part by getting through it.
        PopplerPagePtr p(poppler_document_get_page(document.get(), page - 1));
        if (p) {
            pageSize(p.get());
            pageLinks(document.get(), p.get());
        }
        renderer.renderPage(page, 0.25);
    }
    // This page object was loaded before the cut, so its size must still be available.
    EXPECT_EQ(pageSize(first.get()).width, 612);
    EXPECT_FALSE(source->reopen());  // one byte is no document
    // The argument is an upper limit in bytes: one byte fits under 1 MiB, while a limit of 0
    // refuses it.
    EXPECT_EQ(source->contents(1 << 20), std::optional<std::string>("x"));
    EXPECT_FALSE(source->contents(0));  // more than asked for
}

TEST(Thumbnails, PNGFilesAreWrittenWholeAndDamagedOnesDrawnAgain) {
    TempDir dir;
    auto source = PdfSource::file(dir.write("doc.pdf", plainPdf(2)));
    PageRenderer renderer(source);
    const ThumbnailFiles files(dir.path() / "thumbs", "0F8FAD5B-D9CB-469F-A165-70867728950E");
    CairoSurfacePtr thumb = renderer.render(1, 110, 144, PageTransform::fit(renderer.pageSize(1), 110, 144));
    ASSERT_TRUE(files.save("0000001-0144x0144", thumb.get()));
    // Once save has returned, no temporary file may remain beside the finished PNG.
    EXPECT_FALSE(fs::exists(files.pathFor("0000001-0144x0144").string() + ".tmp"));
    CairoSurfacePtr loaded = files.load("0000001-0144x0144");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(cairo_image_surface_get_width(loaded.get()), 110);

    // A file cut short (a crash mid-write in an older version, a full disk)
    // is removed, so the next request draws it again.
    const fs::path png = files.pathFor("0000001-0144x0144");
    const auto size = fs::file_size(png);
    // Half the file still begins like a PNG, so load has to notice the missing image data; finding
    // the file or its signature is not enough.
    fs::resize_file(png, size / 2);
    EXPECT_FALSE(files.load("0000001-0144x0144"));
    EXPECT_FALSE(fs::exists(png));
}

TEST(Thumbnails, PurgeRemovesOnlyOldFoldersTheReaderMade) {
    TempDir dir;
    const fs::path root = dir.path() / "thumbs";
    const fs::path ours = root / "0F8FAD5B-D9CB-469F-A165-70867728950E";
    const fs::path recent = root / "1F8FAD5B-D9CB-469F-A165-70867728950E";
    const fs::path notOurs = root / "thirty-six-characters-but-not-a-uuid";
    const fs::path file = root / "2F8FAD5B-D9CB-469F-A165-70867728950E";  // a file, not a folder
    // Each entry but the first misses one condition for removal: `recent` is too new, `notOurs`
    // has the wrong name and `file` is not a folder.
    for (const auto& p : {ours, recent, notOurs}) writeFile(p / "x.png", "x");
    writeFile(file, "x");
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 60);
    // The times are set after the files are written, because creating x.png inside a folder
    // refreshes that folder's own time. Sixty days is well past the thirty-day limit used below.
    for (const auto& p : {ours, notOurs, file}) fs::last_write_time(p, old);
    EXPECT_EQ(purgeThumbnailFolders(root, 30 * 24 * 3600.0), 1);
    EXPECT_FALSE(fs::exists(ours));
    EXPECT_TRUE(fs::exists(recent));
    EXPECT_TRUE(fs::exists(notOurs));
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(purgeThumbnailFolders(dir.path() / "missing", 0), 0);
}

TEST(Thumbnails, BoundedCacheEvictsTheLeastRecentlyUsed) {
    BoundedCache<int> cache(100);
    cache.put("a", 1, 40);
    cache.put("b", 2, 40);
    // Reading counts as use. Without this get, `a` would be the oldest entry and would be evicted
    // in place of `b`.
    EXPECT_EQ(cache.get("a"), 1);  // a is now the most recent
    // This would bring the total to 120, over the cap of 100, so `b` goes and 80 remains.
    cache.put("c", 3, 40);
    EXPECT_FALSE(cache.get("b"));
    EXPECT_EQ(cache.get("a"), 1);
    EXPECT_EQ(cache.get("c"), 3);
    EXPECT_EQ(cache.totalCost(), 80u);
    cache.put("huge", 4, 500);  // alone over the cap: kept, the rest goes
    EXPECT_EQ(cache.size(), 1u);
}

TEST(ThumbnailService, RendersOnceCachesOnDiskAndDropsCancelledAnswers) {
    TempDir dir;
    auto source = PdfSource::file(dir.write("doc.pdf", plainPdf(3)));
    ASSERT_TRUE(source->open(""));
    const std::string guid = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    auto service = std::make_shared<ThumbnailService>(source, ThumbnailFiles(dir.path() / "thumbs", guid));
    std::vector<SharedSurface> answers;
    // Both requests are made before the main loop runs, so the second arrives while the first is
    // still unanswered and must join it.
    for (int i = 0; i < 2; ++i) service->thumbnail(2, 144, 144, 1, [&](SharedSurface s) { answers.push_back(s); });
    ASSERT_TRUE(MainLoop::runUntil([&] { return answers.size() == 2; }, 60));
    ASSERT_TRUE(answers[0]);
    EXPECT_EQ(answers[0].get(), answers[1].get());  // one production for both
    EXPECT_EQ(cairo_image_surface_get_width(answers[0].get()), 110);
    // The file is checked as soon as the answers are in, so it has to be written before they are
    // delivered.
    EXPECT_TRUE(fs::exists(dir.path() / "thumbs" / guid / "0000002-0144x0144.png"));

    // Warm: a new service finds the PNG.
    auto warm = std::make_shared<ThumbnailService>(source, ThumbnailFiles(dir.path() / "thumbs", guid));
    SharedSurface fromDisk;
    warm->thumbnail(2, 144, 144, 1, [&](SharedSurface s) { fromDisk = s; });
    ASSERT_TRUE(MainLoop::runUntil([&] { return fromDisk != nullptr; }, 60));

    bool late = false;
    warm->thumbnail(3, 144, 144, 1, [&](SharedSurface) { late = true; });
    // Cancelling drops the waiting answer but leaves the service usable. The page request that
    // follows gives a late thumbnail time to turn up, and runPending then delivers whatever is
    // still queued before the flag is checked.
    warm->cancelAll();
    SharedSurface page;
    warm->page(1, 1, [&](SharedSurface s) { page = s; });
    ASSERT_TRUE(MainLoop::runUntil([&] { return page != nullptr; }, 60));
    MainLoop::runPending();
    EXPECT_FALSE(late);
    // A region is the same pixels as the whole page has there.
    SharedSurface whole, part;
    warm->page(1, 2, [&](SharedSurface s) { whole = s; });
    // The region is given in pixels at the requested scale, not in page points, so pixel (x, y) of
    // the part matches (x + 100, y + 150) of the whole page at the same scale.
    warm->region(1, 2, 100, 150, 300, 200, [&](SharedSurface s) { part = s; });
    ASSERT_TRUE(MainLoop::runUntil([&] { return whole && part; }, 60));
    ASSERT_EQ(cairo_image_surface_get_width(part.get()), 300);
    int differing = 0;
    // A step of 7 samples 29 rows by 43 columns, 1247 pixels, of which fewer than ten may differ.
    for (int y = 0; y < 200; y += 7)
        for (int x = 0; x < 300; x += 7) {
            auto px = [](cairo_surface_t* s, int px, int py) {
                return reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) +
                                                              py * cairo_image_surface_get_stride(s))[px];
            };
            if (px(part.get(), x, y) != px(whole.get(), x + 100, y + 150)) ++differing;
        }
    EXPECT_LT(differing, 10);  // antialiased edges may round apart
    // A page that is not there ends its production too, so it can be asked again.
    int missing = 0;
    // The document has three pages, so page 99 must be answered with a null surface. Counting 1
    // for null and 100 for a surface makes the wait fail on a wrong answer as well as on a missing
    // one.
    warm->page(99, 1, [&](SharedSurface s) { missing += s ? 100 : 1; });
    ASSERT_TRUE(MainLoop::runUntil([&] { return missing == 1; }, 60));
    warm->page(99, 1, [&](SharedSurface s) { missing += s ? 100 : 1; });
    ASSERT_TRUE(MainLoop::runUntil([&] { return missing == 2; }, 60));
}

}  // namespace
}  // namespace ltn
