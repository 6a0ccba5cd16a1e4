/*
 * Draws a strip of small page thumbnails with a frame for the current page, and reports the page
 * under a press or drag through choose_. Thumbnails are requested while drawing and arrive by
 * callback, which stores them and queues another draw. showPage updates the label and the frame
 * without calling choose_, so a page change from outside does not echo back.
 */
#include "ReaderPageBar.hpp"

#include <gtk/gtk.h>

#include "ReaderBars.hpp"
#include "ReaderTapZones.hpp"

namespace ltn {
namespace {

constexpr int kThumbWidth = 22, kThumbHeight = 28;

}  // namespace

// `choose` is called without a check, so it must not be empty.
ReaderPageBar::ReaderPageBar(int pageCount, std::shared_ptr<ThumbnailService> bitmaps, std::function<void(int)> choose)
    : pageCount_(pageCount), bitmaps_(std::move(bitmaps)), choose_(std::move(choose)) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_add_css_class(box, "ltn-reader-bar");
    strip_ = gtk_drawing_area_new();
    gtk_widget_set_hexpand(strip_, TRUE);
    gtk_widget_set_size_request(strip_, -1, 44);
    gtk_drawing_area_set_draw_func(
        GTK_DRAWING_AREA(strip_),
        +[](GtkDrawingArea*, cairo_t* cr, int w, int h, gpointer self) { static_cast<ReaderPageBar*>(self)->draw(cr, w, h); },
        this, nullptr);
    gtk_box_append(GTK_BOX(box), strip_);
    label_ = gtk_label_new("");
    gtk_widget_add_css_class(label_, "ltn-reader-page-label");
    gtk_widget_set_name(label_, "reader-page-label");
    gtk_widget_set_valign(label_, GTK_ALIGN_CENTER);
    gtk_box_append(GTK_BOX(box), label_);

    GtkGesture* drag = gtk_gesture_drag_new();
    gtk_widget_add_controller(strip_, GTK_EVENT_CONTROLLER(drag));
    // Begins with the press itself, so a plain click already chooses a page.
    signals_.connect(drag, "drag-begin", asCallback(+[](GtkGestureDrag* g, double x, double, gpointer d) {
                         auto* self = static_cast<ReaderPageBar*>(d);
                         double startX = 0, startY = 0;
                         gtk_gesture_drag_get_start_point(g, &startX, &startY);
                         self->choose_(self->pageAt(startX + (x == startX ? 0 : x)));
                     }),
                     this);
    signals_.connect(drag, "drag-update", asCallback(+[](GtkGestureDrag* g, double dx, double, gpointer d) {
                         auto* self = static_cast<ReaderPageBar*>(d);
                         double startX = 0, startY = 0;
                         gtk_gesture_drag_get_start_point(g, &startX, &startY);
                         // dx is the total distance from the start: a drag begun at 100 with dx 30
                         // asks for the page at 130.
                         self->choose_(self->pageAt(startX + dx));
                     }),
                     this);
    revealer_ = fadingBar(box, false);
}

// Thumbnail callbacks may still be pending, so the life token ends first. The draw function holds
// `this` as well and is taken off, which requires strip_ to exist still.
ReaderPageBar::~ReaderPageBar() {
    life_.end();
    signals_.disconnectAll();
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(strip_), nullptr, nullptr, nullptr);
}

// Uses the strip's width at the moment of the call, so the mapping follows a resize.
int ReaderPageBar::pageAt(double x) const {
    return PageBarModel{pageCount_, static_cast<double>(gtk_widget_get_width(strip_))}.pageAt(x);
}

void ReaderPageBar::showPage(int page) {
    currentPage_ = page;
    char text[64];
    g_snprintf(text, sizeof text, "%d / %d", page, pageCount_);
    gtk_label_set_text(GTK_LABEL(label_), text);
    gtk_widget_queue_draw(strip_);
}

void ReaderPageBar::draw(cairo_t* cr, int width, int height) {
    PageBarModel model{pageCount_, static_cast<double>(width)};
    const int n = model.thumbCount();
    if (n <= 0) return;
    // Spreads the thumbs so the last one ends at the right edge: width 242 and 11 thumbs give a
    // step of 22. A lone thumb would divide by zero.
    const double step = n > 1 ? (width - kThumbWidth) / double(n - 1) : 0;
    const double y = (height - kThumbHeight) / 2.0;
    const auto alive = life_.weak();
    const double scaleFactor = gtk_widget_get_scale_factor(strip_);
    for (int i = 0; i < n; ++i) {
        const int page = model.pageOfThumb(i);
        const double x = i * step;
        cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
        cairo_rectangle(cr, x, y, kThumbWidth, kThumbHeight);
        cairo_fill(cr);
        auto thumb = thumbs_.find(page);
        if (thumb == thumbs_.end()) {
            // The null entry marks the page as requested, so further draws do not ask again. It is
            // set before the call so that it cannot overwrite a result delivered at once. If no
            // image comes, the grey box stays until releaseMemory clears the map.
            thumbs_[page] = nullptr;
            bitmaps_->thumbnail(page, kThumbWidth, kThumbHeight, scaleFactor, [this, alive, page](SharedSurface s) {
                // `alive` is tested before any member is touched, since the bar may be gone by
                // now.
                if (!alive || !s) return;
                thumbs_[page] = s;
                gtk_widget_queue_draw(strip_);
            });
        } else if (thumb->second) {
            cairo_save(cr);
            cairo_translate(cr, x, y);
            // Surface pixels are device pixels: at scale factor 2, an image of 44 by 56 covers 22
            // by 28. The surrounding save and restore keep this scale from the next thumb.
            cairo_scale(cr, 1 / scaleFactor, 1 / scaleFactor);
            cairo_set_source_surface(cr, thumb->second.get(), 0, 0);
            cairo_paint(cr);
            cairo_restore(cr);
        }
    }
    // The current page rides on the track.
    const double cur = model.pages > 1 ? (currentPage_ - 1) * (width - kThumbWidth) / double(model.pages - 1) : 0;
    cairo_set_source_rgb(cr, 0.2, 0.4, 0.9);
    cairo_set_line_width(cr, 2);
    cairo_rectangle(cr, cur - 1, y - 3, kThumbWidth + 2, kThumbHeight + 6);
    cairo_stroke(cr);
}

}  // namespace ltn
