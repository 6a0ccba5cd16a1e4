#pragma once
// Draws pages into bitmaps. Each renderer opens its own PopplerDocument over
// the same opened file, so renderers on different threads never share
// parse state; one renderer is used by one thread at a time.
#include <cairo.h>

#include <memory>

#include "PageTransform.hpp"
#include "PdfSource.hpp"

namespace ltn {

struct CairoSurfaceFree {
    void operator()(cairo_surface_t* s) const {
        if (s) cairo_surface_destroy(s);
    }
};
using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceFree>;

class PageRenderer {
public:
    explicit PageRenderer(std::shared_ptr<PdfSource> source);
    ~PageRenderer();

    int pageCount();
    // Points, after the page's rotation; zero for a page that is not there.
    PageSize pageSize(int page);
    // A `pixelWidth` × `pixelHeight` opaque white ARGB32 bitmap with the page
    // drawn through `transform`; null when the page is not there.
    CairoSurfacePtr render(int page, int pixelWidth, int pixelHeight, const PageTransform& transform);
    // The whole page at `scale` bitmap pixels per point.
    CairoSurfacePtr renderPage(int page, double scale);

private:
    PopplerDocument* document();
    std::shared_ptr<PdfSource> source_;
    PopplerDocumentPtr document_;
};

}  // namespace ltn
