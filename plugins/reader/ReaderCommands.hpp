#pragma once
// What the document screen's toolbar and input ask of it. No toolkit here.
#include "ReaderPagingModel.hpp"
#include "ReaderViewport.hpp"

namespace ltn {

class ReaderCommands {
public:
    virtual ~ReaderCommands() = default;

    virtual void showPage(int page) = 0;
    virtual void nextScreen() = 0;
    virtual void previousScreen() = 0;
    // Zoom and pan in view coordinates.
    virtual void setZoom(double zoom, double focusX, double focusY) = 0;
    virtual void panBy(double dx, double dy) = 0;
    virtual void panFrom(PanOffset start, double dx, double dy) = 0;
    // Follows the link under a point of the view; false when there is none.
    virtual bool openLinkAt(double x, double y) = 0;
    virtual void toggleBars() = 0;
    virtual void closeDocument() = 0;
    virtual void showNavigation() = 0;
    virtual void openWith() = 0;
    virtual void mail() = 0;
    // False when the toolbar does not offer it.
    virtual bool chooseMode(ReaderViewMode mode) = 0;
    virtual bool toggleBookmark() = 0;
    virtual bool print() = 0;
};

}  // namespace ltn
