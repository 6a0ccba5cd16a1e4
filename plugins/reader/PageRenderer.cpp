/*
 * Draws 1-based page numbers into cairo bitmaps from a poppler document that is opened on first
 * use and then kept. pageSize and render both pass through document() and the same range check
 * before poppler's 0-based page lookup, and renderPage builds on the two of them.
 */
#include "PageRenderer.hpp"

#include <poppler.h>

#include <cmath>

#include "ReaderLinks.hpp"

namespace ltn {

PageRenderer::PageRenderer(std::shared_ptr<PdfSource> source) : source_(std::move(source)) {}
PageRenderer::~PageRenderer() = default;

PopplerDocument* PageRenderer::document() {
    // A failed reopen leaves document_ null, so the next call tries again.
    if (!document_ && source_) document_ = source_->reopen();
    return document_.get();
}

int PageRenderer::pageCount() { return document() ? poppler_document_get_n_pages(document()) : 0; }

PageSize PageRenderer::pageSize(int page) {
    if (!document() || page < 1 || page > pageCount()) return {};
    PopplerPagePtr p(poppler_document_get_page(document(), page - 1));
    return p ? ltn::pageSize(p.get()) : PageSize{};
}

CairoSurfacePtr PageRenderer::render(int page, int pixelWidth, int pixelHeight, const PageTransform& transform) {
    if (!document() || page < 1 || page > pageCount() || pixelWidth <= 0 || pixelHeight <= 0) return nullptr;
    constexpr int kMaxSide = 16384;  // cairo's own limit is 32767; far beyond any screen
    if (pixelWidth > kMaxSide || pixelHeight > kMaxSide) return nullptr;
    PopplerPagePtr p(poppler_document_get_page(document(), page - 1));
    if (!p) return nullptr;
    CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth, pixelHeight));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    cairo_t* cr = cairo_create(surface.get());
    // poppler leaves the paper transparent.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // The offset is applied before the scale, so it counts bitmap pixels: page x lands at offsetX
    // + x * scale, as in toViewX.
    cairo_translate(cr, transform.offsetX, transform.offsetY);
    cairo_scale(cr, transform.scale, transform.scale);
    poppler_page_render(p.get(), cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface.get());
    return surface;
}

CairoSurfacePtr PageRenderer::renderPage(int page, double scale) {
    const PageSize size = pageSize(page);
    // Rounded up so that a partial last pixel is kept: 612.5 points at scale 1.5 is 918.75, so 919
    // pixels. A missing page gives 0 by 0, which render answers with null.
    const int w = static_cast<int>(std::ceil(size.width * scale));
    const int h = static_cast<int>(std::ceil(size.height * scale));
    return render(page, w, h, PageTransform{scale, 0, 0});
}

}  // namespace ltn
