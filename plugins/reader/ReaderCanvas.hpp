#pragma once
// The document screen's pages: bitmaps of the current screen asked of the
// ThumbnailService at the window's scale (and the visible part of a page
// zoomed past one bitmap), drawn through the viewport's transforms.
#include <chrono>
#include <map>
#include <memory>
#include <utility>

#include "ReaderPageFacts.hpp"
#include "ReaderViewport.hpp"
#include "ThumbnailService.hpp"
#include "platform/LifeToken.hpp"
#include "platform/SignalScope.hpp"

typedef struct _GtkWidget GtkWidget;

namespace ltn {

class ReaderCanvas {
public:
    // `requested`: when the page asked for the document; the first sharp
    // paint is logged with the time since.
    ReaderCanvas(const ReaderViewport& viewport, ReaderPageFacts& pages, std::shared_ptr<ThumbnailService> bitmaps,
                 std::chrono::steady_clock::time_point requested);
    ~ReaderCanvas();
    ReaderCanvas(const ReaderCanvas&) = delete;
    ReaderCanvas& operator=(const ReaderCanvas&) = delete;

    // The drawing area; the widget tree it joins owns it.
    GtkWidget* widget() const { return area_; }
    ViewSize size() const;

    // The screen, mode or zoom changed: bitmaps for what shows now.
    void requestBitmaps();
    // The view moved: the zoomed part that shows now, and a redraw.
    void panned();
    // Another mode lays pages out anew: none of the bitmaps fit.
    void forgetPages() { images_.clear(); }
    void redraw();
    // The screen closed: nothing more is asked for.
    void stop() { stopped_ = true; }

private:
    void requestDetail(double scaleFactor);
    void draw(cairo_t* cr);
    double wantedScale(int page, double scaleFactor) const;

    const ReaderViewport& viewport_;
    ReaderPageFacts& pages_;
    std::shared_ptr<ThumbnailService> bitmaps_;
    std::chrono::steady_clock::time_point requested_;
    GtkWidget* area_ = nullptr;
    SignalScope signals_;
    bool stopped_ = false;
    bool firstPaintLogged_ = false;

    std::map<int, std::pair<SharedSurface, double>> images_;  // page → bitmap, its pixels per point
    // The visible part of a page zoomed beyond what one page bitmap holds.
    struct Detail {
        int page = 0;
        double scale = 0;
        int x = 0, y = 0;
        SharedSurface surface;
    };
    Detail detail_;
    LifeToken<ReaderCanvas> life_{this};
};

}  // namespace ltn
