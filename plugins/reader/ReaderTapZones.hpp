#pragma once
// Where a tap on the document screen lands: the 48-point strips at the left
// and right edges turn pages; anything else is a link or shows the bars.
namespace ltn {

enum class TapZone { PreviousPage, NextPage, Content };

inline constexpr double kEdgeStrip = 48;

inline TapZone tapZone(double x, double width) {
    if (x < kEdgeStrip) return TapZone::PreviousPage;
    if (x >= width - kEdgeStrip) return TapZone::NextPage;
    return TapZone::Content;
}

// The page bar: how many mini-thumbnails fit, which page each shows, and
// which page a touch at x chooses.
struct PageBarModel {
    int pages = 0;
    double width = 0;

    int thumbCount() const {
        const int fit = static_cast<int>((width - 8) / 24);
        return fit < 0 ? 0 : (fit < pages ? fit : pages);
    }
    int pageOfThumb(int i) const {
        const int n = thumbCount();
        const double d = n < 3 ? 1 : n - 1;
        const int page = static_cast<int>(i * pages / d + 1);
        return page > pages ? pages : page;
    }
    int pageAt(double x) const {
        if (pages <= 0 || width <= 0) return 1;
        const double value = x < 0 ? 0 : (x > width - 1 ? width - 1 : x);
        return static_cast<int>(value / (width / pages)) + 1;
    }
};

}  // namespace ltn
