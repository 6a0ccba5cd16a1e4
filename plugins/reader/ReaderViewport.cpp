/*
 * Holds the reading position and turns it into page placement. The paging model decides which
 * pages share a screen, while zoom and pan apply to that screen as a whole, about the centre of
 * the view. A positive pan moves the content left and up, and zero leaves it centred. Changes go
 * through the clamps in setZoom and panBy, and transformOf then combines layout, zoom and pan.
 */
#include "ReaderViewport.hpp"

#include <algorithm>

namespace ltn {

bool ReaderViewport::goTo(int page) {
    if (!paging_.isValidPage(page)) return false;  // 0 and pages past the end are ignored
    // Moving to the other page of the same screen keeps zoom and pan.
    const bool otherScreen = paging_.screenOf(page) != paging_.screenOf(currentPage_);
    currentPage_ = page;
    if (otherScreen) unzoom();
    return true;
}

void ReaderViewport::setMode(ReaderViewMode mode) {
    paging_.setMode(mode);
    unzoom();
}

bool ReaderViewport::setZoom(double zoom, double focusX, double focusY, ViewSize view) {
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    if (zoom == zoom_) return false;
    const double cx = view.width / 2, cy = view.height / 2;
    // This is transformOf solved for the content point under the focus, measured from the centre
    // at zoom 1. In a view 800 wide, going from zoom 1 to 2 with focusX 600 and no pan, contentX
    // is 200 and the new pan is 200 * 2 + 400 - 600 = 200.
    const double contentX = (focusX + pan_.x - cx) / zoom_, contentY = (focusY + pan_.y - cy) / zoom_;
    zoom_ = zoom;
    pan_.x = contentX * zoom_ + cx - focusX;
    pan_.y = contentY * zoom_ + cy - focusY;
    // A move of nothing, made for its clamp: the limits shrink with the zoom, and at zoom 1 they
    // bring the pan back to 0.
    panBy(0, 0, view);
    return true;
}

void ReaderViewport::panBy(double dx, double dy, ViewSize view) {
    // Half of what sticks out of the view: 800 wide at zoom 2 gives 400 each way. The zoom must
    // not fall below 1, or the lower bound of the clamp would pass the upper.
    const double maxX = view.width * (zoom_ - 1) / 2, maxY = view.height * (zoom_ - 1) / 2;
    pan_.x = std::clamp(pan_.x + dx, -maxX, maxX);
    pan_.y = std::clamp(pan_.y + dy, -maxY, maxY);
}

std::vector<int> ReaderViewport::pagesOnScreen() const {
    const int s = paging_.screenOf(currentPage_);
    std::vector<int> pages;
    for (int p : {paging_.leftPageOf(s), paging_.rightPageOf(s)})
        if (p) pages.push_back(p);
    return pages;
}

bool ReaderViewport::isOnScreen(int page) const {
    const std::vector<int> pages = pagesOnScreen();
    return std::find(pages.begin(), pages.end(), page) != pages.end();
}

ReaderViewport::Box ReaderViewport::boxOf(int page, ViewSize view) const {
    const double w = view.width, h = view.height;
    if (paging_.mode() == ReaderViewMode::Single) return {0, 0, w, h};
    const int s = paging_.screenOf(page);
    const bool left = paging_.leftPageOf(s) == page;
    return {left ? 0 : w / 2, 0, w / 2, h};
}

PageTransform ReaderViewport::transformOf(int page, PageSize size, ViewSize view) const {
    const Box box = boxOf(page, view);
    PageTransform t = PageTransform::fit(size, box.w - 2 * kPageMargin, box.h - 2 * kPageMargin);
    t.offsetX += box.x + kPageMargin;
    t.offsetY += box.y + kPageMargin;
    // Two pages of a screen meet at the seam.
    if (paging_.mode() != ReaderViewMode::Single) {
        const bool left = box.x == 0;
        // The width the page leaves unused in its half. With a half of 400 and a page drawn 300
        // wide, inner is 384 - 300 = 84 and each page moves 42 + 8 - 1 = 49 towards the middle.
        const double inner = box.w - 2 * kPageMargin - size.width * t.scale;
        t.offsetX += left ? inner / 2 + kPageMargin - 1 : -(inner / 2 + kPageMargin - 1);
    }
    const double cx = view.width / 2.0, cy = view.height / 2.0;
    t.offsetX = cx + (t.offsetX - cx) * zoom_ - pan_.x;
    t.offsetY = cy + (t.offsetY - cy) * zoom_ - pan_.y;
    t.scale *= zoom_;
    return t;
}

}  // namespace ltn
