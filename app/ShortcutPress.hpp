#pragma once
// Runs a widget's shortcut as a key press would: for the test hooks that
// answer dialogs as a person would, and the tests of the window's keys.
#include <gtk/gtk.h>

#include <functional>

namespace ltn {

// The first shortcut of `widget`'s controllers whose trigger `matches`
// accepts runs; false when none takes it. `capturing`: whether the
// controller that took it acts before the page does.
inline bool activateShortcut(GtkWidget* widget, const std::function<bool(GtkShortcutTrigger*)>& matches,
                             bool* capturing = nullptr) {
    GListModel* controllers = gtk_widget_observe_controllers(widget);
    bool handled = false;
    for (guint i = 0; i < g_list_model_get_n_items(controllers) && !handled; ++i) {
        auto* controller = static_cast<GObject*>(g_list_model_get_item(controllers, i));
        if (GTK_IS_SHORTCUT_CONTROLLER(controller)) {
            GListModel* shortcuts = G_LIST_MODEL(controller);
            for (guint j = 0; j < g_list_model_get_n_items(shortcuts) && !handled; ++j) {
                auto* shortcut = GTK_SHORTCUT(g_list_model_get_item(shortcuts, j));
                if (matches(gtk_shortcut_get_trigger(shortcut)))
                    handled = gtk_shortcut_action_activate(gtk_shortcut_get_action(shortcut),
                                                           GTK_SHORTCUT_ACTION_EXCLUSIVE, widget, nullptr);
                g_object_unref(shortcut);
            }
            if (handled && capturing)
                *capturing = gtk_event_controller_get_propagation_phase(GTK_EVENT_CONTROLLER(controller)) == GTK_PHASE_CAPTURE;
        }
        g_object_unref(controller);
    }
    g_object_unref(controllers);
    return handled;
}

}  // namespace ltn
