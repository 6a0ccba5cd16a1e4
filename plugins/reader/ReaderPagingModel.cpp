/*
 * Maps 1-based pages to 1-based screens and back for the three view modes by plain arithmetic on
 * the page count. Turning a page goes through screenOf, then firstPageOf the neighbouring screen.
 */
#include "ReaderPagingModel.hpp"

#include <algorithm>

namespace ltn {

int ReaderPagingModel::screenCount() const {
    if (pages_ == 0) return 0;
    switch (mode_) {
    case ReaderViewMode::Single: return pages_;
    // Rounds up for an odd last page: 5 pages make 3 screens.
    case ReaderViewMode::Double: return (pages_ + 1) / 2;
    // The cover stands alone: 6 pages make 4 screens, holding 1, 2-3, 4-5 and 6.
    case ReaderViewMode::Cover: return pages_ / 2 + 1;
    }
    return 0;
}

int ReaderPagingModel::screenOf(int page) const {
    // The inner max keeps the upper bound at 1 or more, as clamp needs, so an empty document gives
    // screen 1.
    page = std::clamp(page, 1, std::max(pages_, 1));
    switch (mode_) {
    case ReaderViewMode::Single: return page;
    case ReaderViewMode::Double: return (page + 1) / 2;
    case ReaderViewMode::Cover: return page / 2 + 1;
    }
    return 1;
}

int ReaderPagingModel::firstPageOf(int screen) const {
    switch (mode_) {
    case ReaderViewMode::Single: return screen;
    case ReaderViewMode::Double: return 2 * screen - 1;
    case ReaderViewMode::Cover: return screen == 1 ? 1 : 2 * screen - 2;
    }
    return 1;
}

ScreenLayout ReaderPagingModel::layoutOf(int screen) const {
    switch (mode_) {
    case ReaderViewMode::Single: return ScreenLayout::Single;
    case ReaderViewMode::Double:
        return screen == screenCount() && pages_ % 2 == 1 ? ScreenLayout::LeftOnly : ScreenLayout::Pair;
    case ReaderViewMode::Cover:
        if (screen == 1) return ScreenLayout::RightOnly;
        // After the cover an odd number of pages remains when the total is even, leaving the last
        // without a partner.
        return screen == screenCount() && pages_ % 2 == 0 ? ScreenLayout::LeftOnly : ScreenLayout::Pair;
    }
    return ScreenLayout::Single;
}

int ReaderPagingModel::leftPageOf(int screen) const {
    const ScreenLayout layout = layoutOf(screen);
    if (layout == ScreenLayout::RightOnly) return 0;
    return firstPageOf(screen);
}

int ReaderPagingModel::rightPageOf(int screen) const {
    switch (layoutOf(screen)) {
    case ScreenLayout::Pair: return firstPageOf(screen) + 1;
    case ScreenLayout::RightOnly: return firstPageOf(screen);
    default: return 0;
    }
}

int ReaderPagingModel::pageRecordedFor(int screen) const {
    switch (mode_) {
    case ReaderViewMode::Single: return screen;
    // Past the first screen this is the right-hand page, capped for an unpaired last one: of 5
    // pages, screen 2 gives 4 and screen 3 gives 5.
    case ReaderViewMode::Double: return screen == 1 ? 1 : std::min(2 * screen, pages_);
    case ReaderViewMode::Cover: return screen == 1 ? 1 : std::min(2 * screen - 2, pages_);
    }
    return 1;
}

// Both stop at the last and first screens through screenOf, the same look-up
// a tap uses, so no turn ever runs past the document's end.
int ReaderPagingModel::pageAfter(int page) const {
    const int s = screenOf(page);
    // On the last screen the page comes back unchanged; in Double mode with 6 pages, page 3 leads
    // to 5.
    return s >= screenCount() ? page : firstPageOf(s + 1);
}

int ReaderPagingModel::pageBefore(int page) const {
    const int s = screenOf(page);
    return s <= 1 ? page : firstPageOf(s - 1);
}

}  // namespace ltn
