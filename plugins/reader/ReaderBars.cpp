/*
 * Wraps a widget in a crossfading revealer and switches its visibility and its clicks together.
 */
#include "ReaderBars.hpp"

#include <gtk/gtk.h>

namespace ltn {

GtkWidget* fadingBar(GtkWidget* child, bool atTop) {
    GtkWidget* revealer = gtk_revealer_new();
    gtk_revealer_set_transition_type(GTK_REVEALER(revealer), GTK_REVEALER_TRANSITION_TYPE_CROSSFADE);
    gtk_revealer_set_transition_duration(GTK_REVEALER(revealer), 250);
    gtk_revealer_set_child(GTK_REVEALER(revealer), child);
    gtk_revealer_set_reveal_child(GTK_REVEALER(revealer), TRUE);
    // Aligned to one edge, the bar keeps its natural height instead of stretching over the page.
    gtk_widget_set_valign(revealer, atTop ? GTK_ALIGN_START : GTK_ALIGN_END);
    return revealer;
}

void showBar(GtkWidget* bar, bool shown) {
    gtk_revealer_set_reveal_child(GTK_REVEALER(bar), shown);
    // Takes effect at once, while the fade still runs.
    gtk_widget_set_can_target(bar, shown);
}

}  // namespace ltn
