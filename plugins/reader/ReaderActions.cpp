/*
 * Asks GIO which installed applications handle PDFs, shows them as buttons in a popover and
 * launches the chosen one with the file, or builds a mail draft with the document attached. Each
 * button carries its own application reference and path copy, so the click handler needs nothing
 * but the button and the popover.
 */
#include "ReaderActions.hpp"

#include <gtk/gtk.h>

#include "ReaderDocument.hpp"
#include "bridge/LTNMailComposer.hpp"
#include "platform/Log.hpp"
#include "platform/SignalScope.hpp"

namespace ltn {
namespace {

constexpr const char* kPdfType = "application/pdf";

void launchChosenApp(GtkButton* button, gpointer popover) {
    auto* app = G_APP_INFO(g_object_get_data(G_OBJECT(button), "ltn-app"));
    GFile* file = g_file_new_for_path(static_cast<const char*>(g_object_get_data(G_OBJECT(button), "ltn-file")));
    // A one-node list on the stack: the launch call takes a GList but does not take it over, so
    // only `file` has to be released. A failed launch is logged and the popover closes either way.
    GList files{file, nullptr, nullptr};
    GError* error = nullptr;
    if (!g_app_info_launch(app, &files, nullptr, &error)) {
        logf("[pdfviewer] open with failed: %@", error ? error->message : "");
        g_clear_error(&error);
    }
    g_object_unref(file);
    gtk_popover_popdown(GTK_POPOVER(popover));
}

}  // namespace

bool canOpenWithOtherApps() {
    GList* apps = g_app_info_get_all_for_type(kPdfType);
    const bool any = apps != nullptr;
    g_list_free_full(apps, g_object_unref);
    return any;
}

void showOpenWithMenu(GtkWidget* anchor, const std::filesystem::path& file) {
    GtkWidget* popover = gtk_popover_new();
    GtkWidget* list = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    GList* apps = g_app_info_get_all_for_type(kPdfType);
    for (GList* l = apps; l; l = l->next) {
        GAppInfo* app = G_APP_INFO(l->data);
        GtkWidget* item = gtk_button_new_with_label(g_app_info_get_display_name(app));
        gtk_widget_add_css_class(item, "flat");
        // The list's references go at the end of this function; the button's own reference keeps
        // the application until the button is destroyed.
        g_object_set_data_full(G_OBJECT(item), "ltn-app", g_object_ref(app), g_object_unref);
        g_object_set_data_full(G_OBJECT(item), "ltn-file", g_strdup(file.c_str()), g_free);
        g_signal_connect(item, "clicked", G_CALLBACK(launchChosenApp), popover);
        gtk_box_append(GTK_BOX(list), item);
    }
    g_list_free_full(apps, g_object_unref);
    gtk_popover_set_child(GTK_POPOVER(popover), list);
    // A popover parented this way must be unparented by hand, which the "closed" handler does. The
    // idle call holds a reference so the popover still exists when it runs.
    gtk_widget_set_parent(popover, anchor);
    g_signal_connect(popover, "closed", asCallback(+[](GtkPopover* p, gpointer) {
                         // Unparented after the closing animation's turn.
                         g_idle_add_once(+[](gpointer w) { gtk_widget_unparent(GTK_WIDGET(w)); g_object_unref(w); },
                                         g_object_ref(p));
                     }),
                     nullptr);
    gtk_popover_popup(GTK_POPOVER(popover));
}

// The bound is strict: 15728639 bytes can be mailed, 15728640 cannot. The size is the one recorded
// in the document's state, not read anew.
bool canMail(const ReaderDocument& document) { return document.fileSize() < kMailSizeLimit; }

void mailDocument(LTNMailComposer& composer, const ReaderDocument& document) {
    LTNMailDraft draft;
    draft.subject = document.fileName();
    draft.attachments.push_back({document.filePath(), document.fileName(), kPdfType});
    composer.composeMail(std::move(draft));
}

}  // namespace ltn
