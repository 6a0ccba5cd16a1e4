#pragma once
// The document screen's input: clicks (a single one waits out the
// double-click time, a double one zooms), drags (pan when zoomed, else a
// swipe turns), the wheel (Ctrl zooms) and the keys a desktop user expects.
#include <gdk/gdk.h>

#include "ReaderCommands.hpp"
#include "ReaderViewport.hpp"
#include "platform/SignalScope.hpp"

typedef struct _GtkWidget GtkWidget;

namespace ltn {

class ReaderInput {
public:
    // Pointer input on `area`, keys on `root` before its children see them.
    ReaderInput(GtkWidget* area, GtkWidget* root, const ReaderViewport& viewport, ReaderCommands& commands);
    ~ReaderInput();
    ReaderInput(const ReaderInput&) = delete;
    ReaderInput& operator=(const ReaderInput&) = delete;

    // The screen closed: a waiting tap is dropped, keys and taps do nothing.
    void stop();

private:
    void connectClicks();
    void connectDrags();
    void connectWheel();
    void connectKeys(GtkWidget* root);
    void released(double x, double y);
    void singleTap(double x, double y);
    bool scrolled(double dx, double dy, GdkModifierType mods);
    bool keyPressed(guint keyval, GdkModifierType state);
    void cancelTap();

    GtkWidget* area_;
    const ReaderViewport& viewport_;
    ReaderCommands& commands_;
    SignalScope signals_;
    bool stopped_ = false;
    guint singleTapTimer_ = 0;
    double pressX_ = 0, pressY_ = 0;
    PanOffset dragStart_;
    double scrollAccumulator_ = 0;
};

}  // namespace ltn
