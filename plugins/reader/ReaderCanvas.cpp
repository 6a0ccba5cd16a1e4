/*
 * Keeps one bitmap for each page on screen and draws it through the viewport's transforms, with a
 * sharper patch over a page zoomed past the whole-page limit. Requests go to the bitmap service,
 * whose callbacks store the result and queue a redraw. Drawing uses whatever has arrived, so a
 * page can show white, then an older bitmap stretched, then the sharp one.
 */
#include "ReaderCanvas.hpp"

#include <gtk/gtk.h>

#include <cmath>

#include "platform/Log.hpp"

namespace ltn {

// The viewport and page facts are held by reference and must outlive the canvas.
ReaderCanvas::ReaderCanvas(const ReaderViewport& viewport, ReaderPageFacts& pages,
                           std::shared_ptr<ThumbnailService> bitmaps, std::chrono::steady_clock::time_point requested)
    : viewport_(viewport), pages_(pages), bitmaps_(std::move(bitmaps)), requested_(requested) {
    area_ = gtk_drawing_area_new();
    gtk_widget_set_hexpand(area_, TRUE);
    gtk_widget_set_vexpand(area_, TRUE);
    gtk_drawing_area_set_draw_func(
        GTK_DRAWING_AREA(area_),
        +[](GtkDrawingArea*, cairo_t* cr, int, int, gpointer self) { static_cast<ReaderCanvas*>(self)->draw(cr); },
        this, nullptr);
    signals_.connect(area_, "resize", asCallback(+[](GtkDrawingArea*, int, int, gpointer self) {
                         static_cast<ReaderCanvas*>(self)->requestBitmaps();
                     }),
                     this);
    // A window moved to a screen of another scale gets pages drawn for it.
    signals_.connect(area_, "notify::scale-factor", asCallback(+[](GtkWidget*, GParamSpec*, gpointer self) {
                         static_cast<ReaderCanvas*>(self)->requestBitmaps();
                     }),
                     this);
}

ReaderCanvas::~ReaderCanvas() {
    // Ending the token first turns bitmap callbacks still under way into no-ops. The draw function
    // is cleared because the widget tree may keep the area after this object is gone; the area
    // itself must still exist here.
    life_.end();
    signals_.disconnectAll();
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area_), nullptr, nullptr, nullptr);
}

ViewSize ReaderCanvas::size() const {
    return {static_cast<double>(gtk_widget_get_width(area_)), static_cast<double>(gtk_widget_get_height(area_))};
}

void ReaderCanvas::redraw() { gtk_widget_queue_draw(area_); }

void ReaderCanvas::panned() {
    // Whole-page bitmaps do not depend on the pan position, so only the patch is asked for again.
    requestDetail(gtk_widget_get_scale_factor(area_));
    redraw();
}

// Sharp at the window's scale: one bitmap pixel per device pixel.
double ReaderCanvas::wantedScale(int page, double scaleFactor) const {
    // Rounded to hundredths so that tiny floating-point differences do not count as a new scale:
    // 1.3333 at a window scale of 2 gives 2.6666, stored as 2.67.
    return std::round(viewport_.transformOf(page, pages_.knownSizeOf(page), size()).scale * scaleFactor * 100) / 100;
}

void ReaderCanvas::requestBitmaps() {
    if (stopped_) return;
    const double scaleFactor = gtk_widget_get_scale_factor(area_);
    const auto alive = life_.weak();
    const std::vector<int> pages = viewport_.pagesOnScreen();
    for (auto it = images_.begin(); it != images_.end();) {
        if (std::find(pages.begin(), pages.end(), it->first) == pages.end()) it = images_.erase(it);
        else ++it;
    }
    for (int page : pages) {
        pages_.sizeOf(page);
        const double wanted = wantedScale(page, scaleFactor);
        auto have = images_.find(page);
        if (have != images_.end() && std::fabs(have->second.second - wanted) < 0.01) continue;
        bitmaps_->page(page, wanted, [this, alive, page, wanted](SharedSurface surface) {
            if (!alive || !surface) return;
            // The reader may have turned the page while the bitmap was being drawn; storing it
            // then would keep a page nobody sees.
            if (!viewport_.isOnScreen(page)) return;
            const double pixelsPerPoint =
                cairo_image_surface_get_width(surface.get()) / std::max(1.0, pages_.sizeOf(page).width);
            // The density is measured from the bitmap, since the service may return fewer pixels
            // than asked. A 1634-pixel bitmap of a 612-point page gives 2.6699, close enough to be
            // stored as the wanted 2.67. A 1224-pixel one is stored as 2.0, so drawing stretches
            // it correctly and it does not pass for sharp.
            images_[page] = {surface, std::fabs(pixelsPerPoint - wanted) < 0.02 ? wanted : pixelsPerPoint};
            redraw();
        });
    }
    requestDetail(scaleFactor);
    // Neighbours' thumbnails, so turning shows something at once.
    for (int neighbour : {viewport_.nextScreenPage(), viewport_.previousScreenPage()})
        bitmaps_->thumbnail(neighbour, 160, 160, scaleFactor, [](SharedSurface) {});
}

// Whole-page bitmaps stop at ThumbnailService's cap; past it the visible
// part is drawn at full resolution on top.
void ReaderCanvas::requestDetail(double scaleFactor) {
    const ViewSize view = size();
    for (int page : viewport_.pagesOnScreen()) {
        const PageSize pageSize = pages_.sizeOf(page);
        const PageTransform t = viewport_.transformOf(page, pageSize, view);
        const double wanted = std::round(t.scale * scaleFactor * 100) / 100;
        // Compares the page's whole pixel count with the cap: 612 × 792 points at 3.0 makes 1836 ×
        // 2376, or 4362336 pixels. At or below the cap the page bitmap suffices.
        if (pageSize.width * pageSize.height * wanted * wanted <= ThumbnailService::kMaxPagePixels) continue;
        // The view's rectangle in the page's pixels at `wanted`.
        const double k = wanted / t.scale;
        // Converts view coordinates to page pixels, rounding outwards so that partly visible
        // pixels are covered. With an offset of -300 and k = 2 the patch starts at pixel 600; a
        // page that begins inside the view starts at 0.
        const int x0 = std::max(0, static_cast<int>(std::floor((0 - t.offsetX) * k)));
        const int y0 = std::max(0, static_cast<int>(std::floor((0 - t.offsetY) * k)));
        const int x1 = std::min(static_cast<int>(std::ceil(pageSize.width * wanted)),
                                static_cast<int>(std::ceil((view.width - t.offsetX) * k)));
        const int y1 = std::min(static_cast<int>(std::ceil(pageSize.height * wanted)),
                                static_cast<int>(std::ceil((view.height - t.offsetY) * k)));
        // Empty when the page lies wholly outside the view.
        if (x1 <= x0 || y1 <= y0) continue;
        if (detail_.page == page && detail_.scale == wanted && detail_.x == x0 && detail_.y == y0 && detail_.surface)
            continue;
        const auto alive = life_.weak();
        bitmaps_->region(page, wanted, x0, y0, x1 - x0, y1 - y0, [this, alive, page, wanted, x0, y0](SharedSurface s) {
            if (!alive || !s) return;
            // The patch keeps its own origin and scale, so one that arrives after a further pan is
            // still drawn at its right place on the page.
            detail_ = Detail{page, wanted, x0, y0, s};
            redraw();
        });
    }
}

void ReaderCanvas::draw(cairo_t* cr) {
    bool sharp = true;
    const double scaleFactor = gtk_widget_get_scale_factor(area_);
    const ViewSize view = size();
    const std::vector<int> pages = viewport_.pagesOnScreen();
    for (int page : pages) {
        const PageSize pageSize = pages_.sizeOf(page);
        const PageTransform t = viewport_.transformOf(page, pageSize, view);
        cairo_save(cr);
        cairo_rectangle(cr, t.offsetX, t.offsetY, pageSize.width * t.scale, pageSize.height * t.scale);
        // White paper shows until a bitmap arrives. The path is preserved so that the clip can
        // reuse it and keep the bitmap within the page's edges.
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_fill_preserve(cr);
        cairo_clip(cr);
        auto image = images_.find(page);
        if (image != images_.end()) {
            // Maps bitmap pixels to view units: a bitmap of 3.0 pixels per point on a page shown
            // at 1.5 is drawn at 0.5.
            const double k = t.scale / image->second.second;
            cairo_translate(cr, t.offsetX, t.offsetY);
            cairo_scale(cr, k, k);
            cairo_set_source_surface(cr, image->second.first.get(), 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr), std::fabs(k - 1) < 0.01 ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
            cairo_paint(cr);
        }
        const double wanted = std::round(t.scale * scaleFactor * 100) / 100;
        // Only whole-page bitmaps count here; one missing or coarse page on the screen makes the
        // paint not sharp.
        sharp = sharp && image != images_.end() && std::fabs(image->second.second - wanted) < 0.02;
        cairo_restore(cr);
        // A patch made for another zoom is left out beyond 2 percent: one of scale 5.0 still
        // serves at 4.95 but not at 4.5.
        if (detail_.surface && detail_.page == page && std::fabs(detail_.scale - t.scale * scaleFactor) < 0.02 * detail_.scale) {
            cairo_save(cr);
            const double k = t.scale / detail_.scale;
            cairo_translate(cr, t.offsetX, t.offsetY);
            cairo_scale(cr, k, k);
            cairo_set_source_surface(cr, detail_.surface.get(), detail_.x, detail_.y);
            cairo_paint(cr);
            cairo_restore(cr);
        }
    }
    // Logged once, at the first paint in which the bitmaps of all pages on screen match the wanted
    // scale; an empty screen does not count.
    if (sharp && !pages.empty() && !firstPaintLogged_) {
        firstPaintLogged_ = true;
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - requested_).count();
        const int page = pages.front();
        char line[160];
        g_snprintf(line, sizeof line, "[pdfviewer] first page painted %.1f ms after viewDocument: page %d at %.2f pixels per point",
                   ms, page, wantedScale(page, scaleFactor));
        logLine(line);
    }
}

}  // namespace ltn
