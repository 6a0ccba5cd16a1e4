#pragma once
// Which pages each screen of the document screen shows, in the three view
// modes, and where page turning stops. No toolkit here.
namespace ltn {

enum class ReaderViewMode { Single = 0, Double = 1, Cover = 2 };

// How a two-page screen places a lone page.
enum class ScreenLayout { Pair = 0, LeftOnly = 1, RightOnly = 2, Single = 3 };

class ReaderPagingModel {
public:
    ReaderPagingModel(int pageCount, ReaderViewMode mode) : pages_(pageCount < 0 ? 0 : pageCount), mode_(mode) {}

    int pageCount() const { return pages_; }
    ReaderViewMode mode() const { return mode_; }
    void setMode(ReaderViewMode mode) { mode_ = mode; }

    int screenCount() const;
    // The screen that shows page p.
    int screenOf(int page) const;
    int firstPageOf(int screen) const;
    // The pages screen s shows (0 where a half stays empty), left then right.
    int leftPageOf(int screen) const;
    int rightPageOf(int screen) const;
    ScreenLayout layoutOf(int screen) const;
    // The document's page after the user scrolled to screen s.
    int pageRecordedFor(int screen) const;

    // The page the next/previous screen starts on; the same page at the ends.
    int pageAfter(int page) const;
    int pageBefore(int page) const;
    bool isValidPage(int page) const { return page >= 1 && page <= pages_; }

private:
    int pages_;
    ReaderViewMode mode_;
};

}  // namespace ltn
