/*
 * Turns pointer, wheel and key events into calls on ReaderCommands, consulting the viewport for
 * the current zoom and pan. The constructor attaches the controllers, and their handlers keep a
 * raw pointer to this object, so the destructor has to undo both the connections and the tap
 * timer. Press, release and timer work together through singleTapTimer_ and the stored press
 * position. Whether the page is zoomed decides if drags, the wheel and the arrow keys pan or
 * change screens.
 */
#include "ReaderInput.hpp"

#include <gtk/gtk.h>

#include <cmath>

#include "ReaderTapZones.hpp"

namespace ltn {
namespace {

constexpr double kMinZoom = ReaderViewport::kMinZoom, kZoomStep = ReaderViewport::kZoomStep;

}  // namespace

// The viewport and the commands are held by reference and the area by plain pointer, so all three
// have to outlive this object.
ReaderInput::ReaderInput(GtkWidget* area, GtkWidget* root, const ReaderViewport& viewport, ReaderCommands& commands)
    : area_(area), viewport_(viewport), commands_(commands) {
    connectClicks();
    connectDrags();
    connectWheel();
    connectKeys(root);
}

// The timer carries `this` just as the handlers do but is not among signals_, so it is removed
// separately; left running, it would fire on a destroyed object.
ReaderInput::~ReaderInput() {
    cancelTap();
    signals_.disconnectAll();
}

// The flag is needed besides the cancel: a release that arrives afterwards can still start a
// timer, and singleTap then finds stopped_ set.
void ReaderInput::stop() {
    stopped_ = true;
    cancelTap();
}

// Zero means no tap is waiting. The id is reset with the removal, so a second call does nothing.
void ReaderInput::cancelTap() {
    if (!singleTapTimer_) return;
    g_source_remove(singleTapTimer_);
    singleTapTimer_ = 0;
}

// A single tap waits out the double-click time so a double tap can claim it.
void ReaderInput::connectClicks() {
    // A double tap runs as press 1, release 1 (timer starts), press 2 (timer cancelled, zoom),
    // release 2 (ignored, as n is 2).
    GtkGesture* click = gtk_gesture_click_new();
    gtk_widget_add_controller(area_, GTK_EVENT_CONTROLLER(click));
    signals_.connect(click, "pressed", asCallback(+[](GtkGestureClick*, int n, double x, double y, gpointer data) {
                         auto* self = static_cast<ReaderInput*>(data);
                         // Any new press drops the waiting tap before the press position is
                         // overwritten, so the timer never acts on another press's coordinates.
                         self->cancelTap();
                         self->pressX_ = x;
                         self->pressY_ = y;
                         // Zooms to 2 around the tapped point, or back to the minimum when already
                         // zoomed.
                         if (n == 2) self->commands_.setZoom(self->viewport_.isZoomed() ? kMinZoom : 2, x, y);
                     }),
                     this);
    signals_.connect(click, "released", asCallback(+[](GtkGestureClick*, int n, double x, double y, gpointer data) {
                         if (n == 1) static_cast<ReaderInput*>(data)->released(x, y);
                     }),
                     this);
}

// A pointer that moved more than 8 pixels was dragging, not tapping: 6 across and 6 down is about
// 8.5 and is dropped, while exactly 8 still counts.
void ReaderInput::released(double x, double y) {
    if (std::hypot(x - pressX_, y - pressY_) > 8) return;
    // 400 is the starting value; the desktop's own setting is written over it.
    int doubleClickMs = 400;
    g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &doubleClickMs, nullptr);
    singleTapTimer_ = g_timeout_add(
        doubleClickMs, +[](gpointer data) -> gboolean {
            auto* self = static_cast<ReaderInput*>(data);
            // Cleared before the tap is acted on, because returning G_SOURCE_REMOVE ends this
            // source and a later cancelTap must not remove a dead id.
            self->singleTapTimer_ = 0;
            self->singleTap(self->pressX_, self->pressY_);
            return G_SOURCE_REMOVE;
        },
        this);
}

void ReaderInput::singleTap(double x, double y) {
    if (stopped_) return;
    // The zones come first, so a tap at a page-turning edge turns even when a link lies under it.
    switch (tapZone(x, gtk_widget_get_width(area_))) {
    case TapZone::PreviousPage: commands_.previousScreen(); return;
    case TapZone::NextPage: commands_.nextScreen(); return;
    case TapZone::Content: break;
    }
    // The bars toggle only if no link took the tap.
    if (!commands_.openLinkAt(x, y)) commands_.toggleBars();
}

// Dragging pans a zoomed page and swipes between screens otherwise.
void ReaderInput::connectDrags() {
    GtkGesture* drag = gtk_gesture_drag_new();
    gtk_widget_add_controller(area_, GTK_EVENT_CONTROLLER(drag));
    signals_.connect(drag, "drag-begin", asCallback(+[](GtkGestureDrag*, double, double, gpointer data) {
                         auto* self = static_cast<ReaderInput*>(data);
                         // Drag offsets are totals from the start point, not steps, so the pan at
                         // the start is kept as the base for every update.
                         self->dragStart_ = self->viewport_.pan();
                     }),
                     this);
    signals_.connect(drag, "drag-update", asCallback(+[](GtkGestureDrag*, double dx, double dy, gpointer data) {
                         auto* self = static_cast<ReaderInput*>(data);
                         // Negated because the page follows the pointer: dragging 30 to the right
                         // moves the view 30 to the left.
                         if (self->viewport_.isZoomed()) self->commands_.panFrom(self->dragStart_, -dx, -dy);
                     }),
                     this);
    signals_.connect(drag, "drag-end", asCallback(+[](GtkGestureDrag*, double dx, double dy, gpointer data) {
                         auto* self = static_cast<ReaderInput*>(data);
                         // A swipe needs at least 80 pixels sideways and no more movement up or
                         // down than that: -120 by 30 goes to the next screen, 90 by 100 does
                         // nothing.
                         if (self->viewport_.isZoomed() || std::fabs(dx) < 80 || std::fabs(dx) < std::fabs(dy)) return;
                         if (dx < 0) self->commands_.nextScreen();
                         else self->commands_.previousScreen();
                     }),
                     this);
}

void ReaderInput::connectWheel() {
    GtkEventController* scroll = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES);
    gtk_widget_add_controller(area_, scroll);
    signals_.connect(scroll, "scroll",
                     asCallback(+[](GtkEventControllerScroll* c, double dx, double dy, gpointer data) -> gboolean {
                         const GdkModifierType mods = gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(c));
                         return static_cast<ReaderInput*>(data)->scrolled(dx, dy, mods);
                     }),
                     this);
}

bool ReaderInput::scrolled(double dx, double dy, GdkModifierType mods) {
    if (mods & GDK_CONTROL_MASK) {
        const double w = gtk_widget_get_width(area_), h = gtk_widget_get_height(area_);
        // Zooms around the middle of the area, not the pointer. The factor multiplies the current
        // zoom, so a step in and a step out cancel out.
        commands_.setZoom(viewport_.zoom() * (dy < 0 ? kZoomStep : 1 / kZoomStep), w / 2, h / 2);
        return true;
    }
    if (viewport_.isZoomed()) {
        commands_.panBy(dx * 40, dy * 40);
        return true;
    }
    // Smooth devices send fractions of a step, so they are summed along the stronger axis: three
    // events of 0.4 make 1.2 and turn one screen.
    scrollAccumulator_ += std::fabs(dy) >= std::fabs(dx) ? dy : dx;
    if (scrollAccumulator_ >= 1) commands_.nextScreen();
    else if (scrollAccumulator_ <= -1) commands_.previousScreen();
    // The remainder is thrown away with the turn, so one large event moves a single screen and
    // nothing carries over to the next.
    if (std::fabs(scrollAccumulator_) >= 1) scrollAccumulator_ = 0;
    return true;
}

void ReaderInput::connectKeys(GtkWidget* root) {
    GtkEventController* keys = gtk_event_controller_key_new();
    // In the capture phase root gets the key before its descendants; a true result from keyPressed
    // keeps it from them, a false one lets it through.
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    gtk_widget_add_controller(root, keys);
    signals_.connect(keys, "key-pressed",
                     asCallback(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer data) -> gboolean {
                         return static_cast<ReaderInput*>(data)->keyPressed(keyval, state);
                     }),
                     this);
    // Keys reach the screen once it shows, whatever had the focus before.
    signals_.connect(root, "map", asCallback(+[](GtkWidget* w, gpointer) { gtk_widget_grab_focus(w); }), nullptr);
}

// Returns whether the key was used, so combinations not handled here stay available to other
// widgets.
bool ReaderInput::keyPressed(guint keyval, GdkModifierType state) {
    if (stopped_) return false;
    const double w = gtk_widget_get_width(area_), h = gtk_widget_get_height(area_);
    const bool ctrl = state & GDK_CONTROL_MASK;
    const bool zoomed = viewport_.isZoomed();
    switch (keyval) {
    case GDK_KEY_Escape: commands_.closeDocument(); return true;
    case GDK_KEY_Right: case GDK_KEY_Page_Down: case GDK_KEY_space: case GDK_KEY_KP_Page_Down:
        // Only the arrow pans a zoomed page; Page Down and space share this case but still change
        // the screen.
        if (zoomed && keyval == GDK_KEY_Right) commands_.panBy(40, 0);
        else commands_.nextScreen();
        return true;
    case GDK_KEY_Left: case GDK_KEY_Page_Up: case GDK_KEY_BackSpace: case GDK_KEY_KP_Page_Up:
        if (zoomed && keyval == GDK_KEY_Left) commands_.panBy(-40, 0);
        else commands_.previousScreen();
        return true;
    case GDK_KEY_Down:
        if (zoomed) commands_.panBy(0, 40);
        else commands_.nextScreen();
        return true;
    case GDK_KEY_Up:
        if (zoomed) commands_.panBy(0, -40);
        else commands_.previousScreen();
        return true;
    case GDK_KEY_Home: case GDK_KEY_KP_Home: commands_.showPage(1); return true;
    case GDK_KEY_End: case GDK_KEY_KP_End: commands_.showPage(viewport_.pageCount()); return true;
    case GDK_KEY_plus: case GDK_KEY_equal: case GDK_KEY_KP_Add: commands_.setZoom(viewport_.zoom() * kZoomStep, w / 2, h / 2); return true;
    case GDK_KEY_minus: case GDK_KEY_KP_Subtract: commands_.setZoom(viewport_.zoom() / kZoomStep, w / 2, h / 2); return true;
    case GDK_KEY_0: case GDK_KEY_KP_0: commands_.setZoom(kMinZoom, w / 2, h / 2); return true;
    case GDK_KEY_1: case GDK_KEY_2: case GDK_KEY_3:
        // Relies on the three digit keyvals being consecutive: Ctrl+2 gives the mode with value 1.
        // Without Ctrl the command is not called and the key passes on.
        return ctrl && commands_.chooseMode(static_cast<ReaderViewMode>(keyval - GDK_KEY_1));
    case GDK_KEY_g:
        // With fewer than two pages there is nothing to navigate, and the key is left unhandled.
        if (!ctrl || viewport_.pageCount() < 2) return false;
        commands_.showNavigation();
        return true;
    case GDK_KEY_d: return ctrl && commands_.toggleBookmark();
    case GDK_KEY_p: return ctrl && commands_.print();
    default: return false;
    }
}

}  // namespace ltn
