#pragma once
// The navigation screen over the reader: a grid of all pages, a grid of the
// bookmarked pages and the outline, under a three-way switch whose last
// choice is remembered ("NavigationViewLastSelectedMode").
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ReaderOutline.hpp"
#include "platform/Value.hpp"

typedef struct _GtkWidget GtkWidget;

namespace ltn {

class LTNPluginHost;
class ReaderDocument;
class ThumbnailService;

enum class NavigationSegment { Thumbnails = 0, Bookmarks = 1, Outline = 2 };

// The segment to show: the remembered one when it is available, else the grid.
NavigationSegment navigationSegment(int remembered, bool bookmarksAvailable, bool outlineAvailable);

struct NavigationSetup {
    ReaderDocument* document = nullptr;
    Value options;
    std::string title;
    std::shared_ptr<ThumbnailService> bitmaps;
    std::vector<OutlineEntry> outline;
    LTNPluginHost* host = nullptr;
    std::function<void(int page)> gotoPage;
    std::function<void()> onDone;  // Done, Escape or a page chosen
};

class NavigationScreen {
public:
    explicit NavigationScreen(NavigationSetup setup);
    ~NavigationScreen();
    GtkWidget* widget() const;
    void showSegment(NavigationSegment segment);
    NavigationSegment segment() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ltn
