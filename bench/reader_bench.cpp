// The PDF reader's renderer against poppler's own command-line tools, as
// ratios measured in one run (lower is better for time ratios):
//   one page: the reader's renderer + PNG vs pdftoppm and pdftocairo, same page, same dpi
//   100 thumbnails: warm (PNG cache) vs cold (drawn)
//   500 pages through the page queue: RSS growth
//
//   build/bench/ltn_reader_bench [manual.pdf]
//
// With --page FILE PAGE SCALE it prints only one page's render time at SCALE
// pixels per point (the reference of bench/reader_open_bench.mjs):
//   render_ms (document already open) and open_render_ms (the file opened and parsed first).
#include <glib.h>
#include <cairo-pdf.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/MainLoop.hpp"
#include "plugins/reader/PageRenderer.hpp"
#include "plugins/reader/ThumbnailService.hpp"

using namespace ltn;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

template <typename F>
double median(int runs, F f) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        f();
        t.push_back(seconds(start));
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

bool run(const std::string& command) {
    gint status = 0;
    return g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, &status, nullptr) && status == 0;
}

long rssKiB() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

void writeLongDocument(const fs::path& file, int pages) {
    cairo_surface_t* s = cairo_pdf_surface_create(file.c_str(), 612, 792);
    cairo_t* cr = cairo_create(s);
    for (int p = 1; p <= pages; ++p) {
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 11);
        for (int line = 0; line < 50; ++line) {
            cairo_move_to(cr, 48, 60 + line * 14);
            const std::string text = "Page " + std::to_string(p) + ", line " + std::to_string(line) +
                                     ": the quick brown fox jumps over the lazy dog.";
            cairo_show_text(cr, text.c_str());
        }
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

}  // namespace

int renderReference(const fs::path& file, int page, double scale) {
    auto source = PdfSource::file(file);
    if (!source || !source->open("")) return 1;
    PageRenderer renderer(source);
    renderer.pageCount();
    if (!renderer.renderPage(page, scale)) return 1;  // warms fonts as an open reader has
    const double alone = median(7, [&] { renderer.renderPage(page, scale); });
    const double opened = median(7, [&] {
        auto fresh = PdfSource::file(file);
        fresh->open("");
        PageRenderer r(fresh);
        r.renderPage(page, scale);
    });
    std::printf("render_ms=%.3f open_render_ms=%.3f\n", alone * 1e3, opened * 1e3);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--page") return renderReference(argv[2], std::atoi(argv[3]), std::atof(argv[4]));
    MainLoop::initialize();
    const fs::path manual = argc > 1 ? argv[1] : "/usr/share/doc/gnuplot/gnuplot.pdf";
    if (!fs::exists(manual)) {
        std::printf("no %s (gnuplot-doc): nothing measured\n", manual.c_str());
        return 0;
    }
    char tmpl[] = "/tmp/ltn-reader-bench-XXXXXX";
    const fs::path work = g_mkdtemp(tmpl);
    auto source = PdfSource::file(manual);
    if (!source || !source->open("")) return 1;

    // One page at 150 dpi, written as PNG like the tools do.
    const int page = 42;
    const double dpi = 150;
    PageRenderer renderer(source);
    renderer.pageCount();  // the document is opened before timing, as in an open reader
    const double ours = median(7, [&] {
        CairoSurfacePtr bitmap = renderer.renderPage(page, dpi / 72);
        cairo_surface_write_to_png(bitmap.get(), (work / "ours.png").c_str());
    });
    const double oursNoPng = median(7, [&] { renderer.renderPage(page, dpi / 72); });
    // As the tools do: the file opened and parsed first.
    const double oursCold = median(7, [&] {
        auto fresh = PdfSource::file(manual);
        PageRenderer r(fresh);
        CairoSurfacePtr bitmap = r.renderPage(page, dpi / 72);
        cairo_surface_write_to_png(bitmap.get(), (work / "ours.png").c_str());
    });
    const std::string range = " -f " + std::to_string(page) + " -l " + std::to_string(page) + " ";
    const double pdftoppm = median(7, [&] { run("pdftoppm -png -r 150" + range + manual.string() + " " + (work / "ppm").string()); });
    const double pdftocairo = median(7, [&] { run("pdftocairo -png -r 150" + range + manual.string() + " " + (work / "cairo").string()); });
    std::printf("one page (p.%d, 150 dpi, PNG written): reader with the file open %.1f ms (%.1f ms without PNG), "
                "reader opening the file %.1f ms, pdftoppm %.1f ms, pdftocairo %.1f ms (both start a process and open the file)\n",
                page, ours * 1e3, oursNoPng * 1e3, oursCold * 1e3, pdftoppm * 1e3, pdftocairo * 1e3);
    std::printf("  ratio reader opening the file/pdftoppm %.2f, /pdftocairo %.2f; open reader/pdftoppm %.2f\n",
                oursCold / pdftoppm, oursCold / pdftocairo, ours / pdftoppm);

    // 100 thumbnails at 144 pt, scale 2: cold (drawn, PNGs written) then warm (PNGs read).
    const std::string guid = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    auto thumbnails = [&](double& elapsed) {
        auto service = std::make_shared<ThumbnailService>(source, ThumbnailFiles(work / "thumbs", guid));
        int done = 0;
        const auto start = Clock::now();
        for (int p = 1; p <= 100; ++p) service->thumbnail(p, 144, 144, 2, [&](SharedSurface) { ++done; });
        MainLoop::runUntil([&] { return done == 100; }, 600);
        elapsed = seconds(start);
    };
    double cold = 0, warm = 0;
    thumbnails(cold);
    thumbnails(warm);
    std::printf("100 thumbnails: cold %.0f ms, warm %.0f ms, ratio warm/cold %.3f\n", cold * 1e3, warm * 1e3, warm / cold);

    // Paging through 500 pages: the caches are bounded, so memory stays flat.
    const fs::path longDoc = work / "long.pdf";
    writeLongDocument(longDoc, 500);
    auto longSource = PdfSource::file(longDoc);
    longSource->open("");
    auto pages = std::make_shared<ThumbnailService>(longSource, ThumbnailFiles(work / "thumbs", guid));
    long before = 0, peak = 0;
    for (int p = 1; p <= 500; ++p) {
        bool shown = false;
        pages->page(p, 1.5, [&](SharedSurface) { shown = true; });
        MainLoop::runUntil([&] { return shown; }, 60);
        if (p == 10) before = rssKiB();
        peak = std::max(peak, rssKiB());
    }
    std::printf("500 pages at 1.5x: RSS after 10 pages %ld MiB, peak %ld MiB, growth %ld MiB (the page cache holds 64 MiB)\n",
                before / 1024, peak / 1024, (peak - before) / 1024);
    pages.reset();
    fs::remove_all(work);
    return 0;
}
