#pragma once
// The page bar at the document screen's foot: mini-thumbnails of the whole
// document with the current page's frame riding on them, and "3 / 12"; a
// click or a drag on it chooses a page.
#include <functional>
#include <map>
#include <memory>

#include "ThumbnailService.hpp"
#include "platform/LifeToken.hpp"
#include "platform/SignalScope.hpp"

typedef struct _GtkWidget GtkWidget;

namespace ltn {

class ReaderPageBar {
public:
    ReaderPageBar(int pageCount, std::shared_ptr<ThumbnailService> bitmaps, std::function<void(int page)> choose);
    ~ReaderPageBar();
    ReaderPageBar(const ReaderPageBar&) = delete;
    ReaderPageBar& operator=(const ReaderPageBar&) = delete;

    // The fading bar; the widget tree it joins owns it.
    GtkWidget* widget() const { return revealer_; }
    void showPage(int page);
    void releaseMemory() { thumbs_.clear(); }

private:
    void draw(cairo_t* cr, int width, int height);
    int pageAt(double x) const;

    int pageCount_;
    int currentPage_ = 1;
    std::shared_ptr<ThumbnailService> bitmaps_;
    std::function<void(int)> choose_;
    GtkWidget* revealer_ = nullptr;
    GtkWidget* strip_ = nullptr;
    GtkWidget* label_ = nullptr;
    SignalScope signals_;
    std::map<int, SharedSurface> thumbs_;
    LifeToken<ReaderPageBar> life_{this};
};

}  // namespace ltn
