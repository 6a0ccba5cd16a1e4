/*
 * Binds each given action to its keys through one controller on the window, and ties the action's
 * lifetime to its shortcut.
 */
#include "WindowShortcuts.hpp"

#include <gtk/gtk.h>

namespace ltn {

namespace {
void add(GtkEventController* controller, const char* triggers, std::function<void()> action) {
    // An empty function gets no shortcut, so its keys still reach the page.
    if (!action) return;
    GtkShortcutAction* callback = gtk_callback_action_new(
        [](GtkWidget*, GVariant*, gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            // TRUE marks the key press as handled, which ends its way through the widgets.
            return TRUE;
        },
        new std::function<void()>(std::move(action)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    // Ownership passes along: the shortcut takes the trigger and the action, the controller takes
    // the shortcut, and the destroy callback deletes the heap copy of the function.
    gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(controller),
                                         gtk_shortcut_new(gtk_shortcut_trigger_parse_string(triggers), callback));
}
}  // namespace

void installWindowShortcuts(GtkWindow* window, WindowShortcutActions actions) {
    GtkEventController* controller = gtk_shortcut_controller_new();
    gtk_event_controller_set_propagation_phase(controller, GTK_PHASE_CAPTURE);
    add(controller, "<Control>r|F5", std::move(actions.reload));
    add(controller, "<Control><Shift>i", std::move(actions.inspect));
    add(controller, "<Control>q", std::move(actions.quit));
    gtk_widget_add_controller(GTK_WIDGET(window), controller);
}

}  // namespace ltn
