#include "ScriptDialogs.hpp"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "DialogText.hpp"

namespace ltn {

namespace {
constexpr const char* kOK = "OK";
constexpr const char* kCancel = "Cancel";

// One open dialog. It lives as long as its window; everything that ends the
// window or the view goes through answer(), which acts once.
struct OpenDialog {
    WebKitScriptDialog* dialog;  // one reference, dropped when answered
    WebKitWebView* view;         // watched, not owned
    GtkWindow* window = nullptr;
    GtkEntry* entry = nullptr;
    std::string defaultText;  // the prompt's, whole
    std::string shownDefault;  // what the field started with, maybe cut
    bool answered = false;
    bool viewGone = false;
    bool windowGone = false;

    void answer(bool ok);
    static void onViewGone(gpointer self, GObject*);
};

void OpenDialog::answer(bool ok) {
    if (answered) return;
    answered = true;
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM: webkit_script_dialog_confirm_set_confirmed(dialog, ok); break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
        // Left unset, the page's prompt gives null.
        // A field left as it was answers the whole default, even one cut for showing.
        if (ok && entry) {
            const char* text = gtk_editable_get_text(GTK_EDITABLE(entry));
            webkit_script_dialog_prompt_set_text(dialog, shownDefault == text ? defaultText.c_str() : text);
        }
        break;
    default: break;
    }
    webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
    if (!viewGone) g_object_weak_unref(G_OBJECT(view), &OpenDialog::onViewGone, this);
    // Last: destroying the window frees this dialog.
    if (!windowGone) gtk_window_destroy(window);
}

void OpenDialog::onViewGone(gpointer self, GObject*) {
    auto* d = static_cast<OpenDialog*>(self);
    d->viewGone = true;
    d->answer(false);
}

GtkWidget* button(const char* label, GCallback onClicked, OpenDialog* d) {
    GtkWidget* b = gtk_button_new_with_label(label);
    g_signal_connect_swapped(b, "clicked", onClicked, d);
    return b;
}

void showDialog(WebKitWebView* view, GtkWindow* parent, WebKitScriptDialog* dialog, const std::string& title) {
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    auto* d = new OpenDialog{webkit_script_dialog_ref(dialog), view};
    g_object_weak_ref(G_OBJECT(view), &OpenDialog::onViewGone, d);

    GtkWidget* window = gtk_window_new();
    d->window = GTK_WINDOW(window);
    gtk_widget_set_name(window, kScriptDialogWidgetName);
    gtk_window_set_title(d->window, dialogText(title, kDialogTitleBytes, 1).c_str());
    gtk_window_set_transient_for(d->window, parent);
    gtk_window_set_modal(d->window, TRUE);
    gtk_window_set_destroy_with_parent(d->window, TRUE);
    gtk_window_set_resizable(d->window, FALSE);
    gtk_window_set_default_size(d->window, 360, -1);
    // Closed by the window manager, with its parent or by the application:
    // the page gets the Cancel answer.
    g_signal_connect_swapped(window, "destroy", G_CALLBACK(+[](OpenDialog* self) {
                                 self->windowGone = true;
                                 self->answer(false);
                                 delete self;
                             }),
                             d);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_set_margin_top(box, 18);
    gtk_widget_set_margin_bottom(box, 18);
    gtk_widget_set_margin_start(box, 18);
    gtk_widget_set_margin_end(box, 18);
    const char* text = webkit_script_dialog_get_message(dialog);
    GtkWidget* message = gtk_label_new(dialogText(text ? text : "").c_str());
    gtk_label_set_wrap(GTK_LABEL(message), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(message), 60);
    gtk_label_set_xalign(GTK_LABEL(message), 0);
    gtk_label_set_selectable(GTK_LABEL(message), TRUE);
    gtk_box_append(GTK_BOX(box), message);
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        GtkWidget* entry = gtk_entry_new();
        d->entry = GTK_ENTRY(entry);
        const char* given = webkit_script_dialog_prompt_get_default_text(dialog);
        d->defaultText = given ? given : "";
        d->shownDefault = dialogText(d->defaultText);
        gtk_editable_set_text(GTK_EDITABLE(entry), d->shownDefault.c_str());
        // Enter in the field answers OK.
        g_signal_connect_swapped(entry, "activate", G_CALLBACK(+[](OpenDialog* self) { self->answer(true); }), d);
        gtk_box_append(GTK_BOX(box), entry);
    }

    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_halign(buttons, GTK_ALIGN_END);
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT)
        gtk_box_append(GTK_BOX(buttons), button(kCancel, G_CALLBACK(+[](OpenDialog* self) { self->answer(false); }), d));
    GtkWidget* ok = button(kOK, G_CALLBACK(+[](OpenDialog* self) { self->answer(true); }), d);
    gtk_widget_add_css_class(ok, "suggested-action");
    gtk_box_append(GTK_BOX(buttons), ok);
    gtk_box_append(GTK_BOX(box), buttons);
    gtk_window_set_child(d->window, box);
    gtk_window_set_default_widget(d->window, ok);

    // Escape cancels, as a desktop dialog does.
    GtkEventController* keys = gtk_shortcut_controller_new();
    gtk_shortcut_controller_add_shortcut(
        GTK_SHORTCUT_CONTROLLER(keys),
        gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, GdkModifierType(0)),
                         gtk_callback_action_new(
                             [](GtkWidget*, GVariant*, gpointer self) -> gboolean {
                                 static_cast<OpenDialog*>(self)->answer(false);
                                 return TRUE;
                             },
                             d, nullptr)));
    gtk_widget_add_controller(window, keys);

    gtk_window_set_focus(d->window, d->entry ? GTK_WIDGET(d->entry) : ok);
    gtk_window_present(d->window);
}

gboolean onScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer data) {
    const std::string& title = *static_cast<std::string*>(data);
    if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
        // Leaving a page is never held up by a question.
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
        return TRUE;
    }
    GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view));
    // A view in no window has no one to ask: returning unanswered fields
    // gives the Cancel answer (confirm false, prompt null).
    if (!root || !GTK_IS_WINDOW(root)) return TRUE;
    showDialog(view, GTK_WINDOW(root), dialog, title);
    return TRUE;
}
}  // namespace

void answerScriptDialogs(WebKitWebView* view, const std::string& title) {
    g_signal_connect_data(view, "script-dialog", G_CALLBACK(onScriptDialog), new std::string(title),
                          [](gpointer data, GClosure*) { delete static_cast<std::string*>(data); }, GConnectFlags(0));
}

}  // namespace ltn
