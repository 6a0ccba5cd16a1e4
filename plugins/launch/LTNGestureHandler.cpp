/*
 * Reads two preferences once the plugin starts and, if long presses are to be suppressed, puts a
 * claiming gesture and a context menu handler on the web view. longPressSeconds turns the
 * preferences into a time, and a time of 0 ends the set-up before GTK is touched. The lpgr_
 * pointer doubles as the mark that the set-up is done.
 */
#include "LTNGestureHandler.hpp"

#include <gtk/gtk.h>

#include "bridge/LTNPluginHost.hpp"
#include "bridge/LTNSettings.hpp"
#include "platform/GtkNativeView.hpp"
#include "platform/Log.hpp"

namespace ltn {

namespace {
constexpr const char* kNoSubviews = "No webview subviews found, not applying the longpress fix.";
// GTK's long-press time (gtk-long-press-time) by default.
constexpr double kGtkLongPressSeconds = 0.5;
}  // namespace

LTNGestureHandler::LTNGestureHandler(LTNWebViewEngineProtocol* engine) : LTNPlugin(engine) {}

LTNGestureHandler::~LTNGestureHandler() = default;

// The 3D touch preference only shortens the time; without the long-press preference it has no
// effect and the result is 0.
double LTNGestureHandler::longPressSeconds(bool suppressLongPress, bool suppress3DTouch) {
    if (!suppressLongPress) return 0;
    return suppress3DTouch ? 0.15 : 0.45;
}

void LTNGestureHandler::pluginInitialize() { applyLongPressFix(); }

void LTNGestureHandler::applyLongPressFix() {
    // A second call does nothing once the gesture exists, so the handlers are never attached
    // twice.
    if (!viewController() || lpgr_) return;
    const LTNSettings& prefs = viewController()->settings();
    // Plain look-ups: most applications set neither, and that needs no log line.
    auto reads = [&](const char* key) { return prefs.lanthornSettingForKey(key) && prefs.lanthornBoolSettingForKey(key, false); };
    const double seconds = longPressSeconds(reads("suppresseslongpressgesture"), reads("suppresses3dtouchgesture"));
    if (seconds <= 0) return;
    GtkWidget* view = gtkWidget(webView());
    // lpgr_ stays null here, so a later call can try again.
    if (!view) {
        logLine(kNoSubviews);
        return;
    }
    GtkGesture* gesture = gtk_gesture_long_press_new();
    gtk_gesture_long_press_set_delay_factor(GTK_GESTURE_LONG_PRESS(gesture), seconds / kGtkLongPressSeconds);
    gtk_gesture_single_set_touch_only(GTK_GESTURE_SINGLE(gesture), FALSE);
    // The capture phase comes before the target and bubble phases, so the gesture sees the press
    // ahead of handlers in those.
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(gesture), GTK_PHASE_CAPTURE);
    // Taken, the press goes no further: no selection, no link menu.
    g_signal_connect(gesture, "pressed", G_CALLBACK(+[](GtkGesture* g, double, double, gpointer) {
                         gtk_gesture_set_state(g, GTK_EVENT_SEQUENCE_CLAIMED);
                     }),
                     nullptr);
    // The widget takes ownership of the controller; lpgr_ only borrows it and must not be
    // unreferenced.
    gtk_widget_add_controller(view, GTK_EVENT_CONTROLLER(gesture));
    lpgr_ = gesture;
    // The right button's (and the long press's) context menu.
    signals_.connect(view, "context-menu", G_CALLBACK(+[](GtkWidget*, gpointer, gpointer, gpointer) -> gboolean {
                         // TRUE tells the web view that the signal is handled, which keeps its
                         // menu from opening.
                         return TRUE;
                     }),
                     this);
}

}  // namespace ltn
