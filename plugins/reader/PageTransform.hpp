#pragma once
// The one mapping from a page's own space (points, origin at the top left of
// the upright page as poppler renders it) to a view or bitmap. Drawing,
// thumbnails, link areas and taps all go through it, so a link lands where
// its page is drawn.
#include <algorithm>
#include <cmath>

namespace ltn {

struct PageSize {
    double width = 0, height = 0;  // points, after the page's rotation
};

struct PageTransform {
    double scale = 1;
    double offsetX = 0, offsetY = 0;

    double toViewX(double x) const { return offsetX + x * scale; }
    double toViewY(double y) const { return offsetY + y * scale; }
    double toPageX(double x) const { return (x - offsetX) / scale; }
    double toPageY(double y) const { return (y - offsetY) / scale; }

    // The page fitted into a box and centred in it; small pages are scaled up.
    static PageTransform fit(PageSize page, double boxWidth, double boxHeight) {
        PageTransform t;
        if (page.width <= 0 || page.height <= 0) return t;
        t.scale = std::min(boxWidth / page.width, boxHeight / page.height);
        t.offsetX = (boxWidth - page.width * t.scale) / 2;
        t.offsetY = (boxHeight - page.height * t.scale) / 2;
        return t;
    }
};

// The page view's size: each side truncated, then rounded down to even.
inline int evenSide(double points) { return static_cast<int>(std::trunc(points)) & ~1; }

}  // namespace ltn
