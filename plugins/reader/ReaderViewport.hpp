#pragma once
// What the document screen shows and where: the current page, the view mode,
// zoom and pan, and each page's place in a view of a given size (the one
// PageTransform that drawing and taps share). No toolkit here.
#include <vector>

#include "PageTransform.hpp"
#include "ReaderPagingModel.hpp"

namespace ltn {

struct ViewSize {
    double width = 0, height = 0;
};

struct PanOffset {
    double x = 0, y = 0;
};

class ReaderViewport {
public:
    static constexpr double kMinZoom = 1, kMaxZoom = 8, kZoomStep = 1.25;
    static constexpr double kPageMargin = 8;

    ReaderViewport(int pageCount, int currentPage)
        : paging_(pageCount, ReaderViewMode::Single), currentPage_(currentPage) {}

    const ReaderPagingModel& paging() const { return paging_; }
    int pageCount() const { return paging_.pageCount(); }
    int currentPage() const { return currentPage_; }
    int nextScreenPage() const { return paging_.pageAfter(currentPage_); }
    int previousScreenPage() const { return paging_.pageBefore(currentPage_); }
    double zoom() const { return zoom_; }
    bool isZoomed() const { return zoom_ > kMinZoom; }
    PanOffset pan() const { return pan_; }

    // False for a page that is not there. A page on another screen shows unzoomed.
    bool goTo(int page);
    // The mode's screens show unzoomed.
    void setMode(ReaderViewMode mode);
    // Keeps the point under the focus where it is; false when the zoom stays.
    bool setZoom(double zoom, double focusX, double focusY, ViewSize view);
    // The zoomed content moves until its edge meets the view's edge.
    void panBy(double dx, double dy, ViewSize view);
    void panFrom(PanOffset start, double dx, double dy, ViewSize view) {
        pan_ = start;
        panBy(dx, dy, view);
    }

    // The current screen's pages, left then right.
    std::vector<int> pagesOnScreen() const;
    bool isOnScreen(int page) const;
    // Where `page`, of `size`, lands in the view.
    PageTransform transformOf(int page, PageSize size, ViewSize view) const;

private:
    struct Box {
        double x, y, w, h;
    };
    Box boxOf(int page, ViewSize view) const;
    void unzoom() {
        zoom_ = kMinZoom;
        pan_ = {};
    }

    ReaderPagingModel paging_;
    int currentPage_;
    double zoom_ = kMinZoom;
    PanOffset pan_;
};

}  // namespace ltn
