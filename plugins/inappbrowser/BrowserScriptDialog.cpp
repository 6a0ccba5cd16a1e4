/*
 * Shows a page's script dialog as a GTK message dialog and sends the user's answer back to WebKit
 * later, after the call has returned. A heap-allocated record ties the two together: it holds a
 * reference to the page's dialog, and the window's signal handlers share it. Whichever handler
 * runs first answers, and the record is deleted with the window's "destroy" handler.
 */
#include "BrowserScriptDialog.hpp"

#include <webkit/webkit.h>

#include <memory>

namespace ltn {
namespace {

// One dialog on screen: holds the page's dialog until it is answered.
struct PendingDialog {
    // An owned reference, taken when the record is made and dropped in the destructor.
    WebKitScriptDialog* dialog;
    GtkWidget* entry = nullptr;
    bool answered = false;

    ~PendingDialog() { webkit_script_dialog_unref(dialog); }
};

// Runs twice after a button press: the response handler answers, then destroys the window, whose
// "destroy" handler calls in again with Cancel. The flag makes that second call do nothing.
void answer(PendingDialog& pending, int response) {
    if (pending.answered) return;
    pending.answered = true;
    const bool ok = response == GTK_RESPONSE_OK;
    switch (webkit_script_dialog_get_dialog_type(pending.dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(pending.dialog, ok);
        break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
        // Cancel leaves the answer unset: the page's prompt() gives null.
        if (ok) webkit_script_dialog_prompt_set_text(pending.dialog, gtk_editable_get_text(GTK_EDITABLE(pending.entry)));
        break;
    default: break;
    }
    // A referenced dialog stays open until it is closed here, so the answer has to be set before
    // this.
    webkit_script_dialog_close(pending.dialog);
}

}  // namespace

bool runBrowserScriptDialog(WebKitScriptDialog* dialog, GtkWindow* parent, const std::string& title) {
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    const bool twoButtons = type != WEBKIT_SCRIPT_DIALOG_ALERT;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget* window = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               twoButtons ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE,
                                               "%s", title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(window), "%s", webkit_script_dialog_get_message(dialog));
    if (twoButtons) gtk_dialog_add_button(GTK_DIALOG(window), "Cancel", GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(window), "OK", GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(window), GTK_RESPONSE_OK);
    // The extra reference tells WebKit that the answer comes later; without it the dialog would be
    // finished as soon as the signal handler returned.
    auto* pending = new PendingDialog{webkit_script_dialog_ref(dialog)};
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        pending->entry = gtk_entry_new();
        gtk_editable_set_text(GTK_EDITABLE(pending->entry), webkit_script_dialog_prompt_get_default_text(dialog));
        // Enter in the text field then acts as the default button, OK.
        gtk_entry_set_activates_default(GTK_ENTRY(pending->entry), TRUE);
        gtk_box_append(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(window))), pending->entry);
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    // Every way out (a button, Escape, the window closing) gives a response
    // or a destroy; the first of them answers.
    g_signal_connect(window, "response", G_CALLBACK(+[](GtkDialog* d, int response, PendingDialog* p) {
                         answer(*p, response);
                         gtk_window_destroy(GTK_WINDOW(d));
                     }),
                     pending);
    g_signal_connect_data(
        window, "destroy", G_CALLBACK(+[](GtkWidget*, PendingDialog* p) { answer(*p, GTK_RESPONSE_CANCEL); }), pending,
        [](gpointer p, GClosure*) { delete static_cast<PendingDialog*>(p); }, GConnectFlags(0));
    gtk_window_present(GTK_WINDOW(window));
    return true;
}

}  // namespace ltn
