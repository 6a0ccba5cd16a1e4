/*
 * Drives open GTK windows from the main loop by polling: each attempt searches the toplevel
 * windows, acts on the one it wants and reports through a callback, or is tried again until the
 * time is used up. The callback runs once, with the result or with the timeout's answer. Reading
 * the menu texts needs no waiting: it is a single walk of the widget tree.
 */
#include "TestDialogs.hpp"

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <memory>

#include "platform/GObjectPtr.hpp"
#include "platform/MainLoop.hpp"

namespace ltn {

namespace {
// A button is pressed on the tenth poll that finds it sensitive, 450 ms after the first at the
// earliest, so a shorter timeout cannot succeed.
constexpr unsigned kPollMs = 50;
constexpr unsigned kSettlePolls = 10;

// Drops every underscore, so "_Print" becomes "Print"; the label looked for must therefore contain
// none. Null gives an empty string.
std::string withoutMnemonic(const char* label) {
    std::string text;
    for (const char* c = label; c && *c; ++c) {
        if (*c != '_') text += *c;
    }
    return text;
}

// The first button with that label below `widget`, and every label's text.
GtkWidget* findButton(GtkWidget* widget, const std::string& label, Value& texts) {
    GtkWidget* found = nullptr;
    if (GTK_IS_BUTTON(widget)) {
        const char* l = gtk_button_get_label(GTK_BUTTON(widget));
        if (l && withoutMnemonic(l) == label) found = widget;
    } else if (GTK_IS_LABEL(widget)) {
        const char* t = gtk_label_get_text(GTK_LABEL(widget));
        if (t && *t) texts.push_back(t);
    }
    // The walk goes on after a match, because texts has to gather the labels of the whole window;
    // found keeps the first match.
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
        GtkWidget* inner = findButton(child, label, texts);
        if (!found) found = inner;
    }
    return found;
}

// Tries at once, then every kPollMs: 120 ms allow attempts at 0, 50 and 100 ms, and the 20 ms left
// then end it. The attempt is copied into each posted step, so a count that must last between
// attempts has to sit behind a shared pointer.
template <typename Attempt>
void poll(unsigned leftMs, Attempt attempt, std::function<void()> timedOut) {
    if (attempt()) return;
    if (leftMs < kPollMs) {
        timedOut();
        return;
    }
    MainLoop::postAfter(kPollMs, [leftMs, attempt, timedOut] { poll(leftMs - kPollMs, attempt, timedOut); });
}
}  // namespace

void answerDialog(const std::string& button, unsigned timeoutMs, std::function<void(std::optional<Value>)> done) {
    // Pressed as a person would: a moment after it shows, once it can be.
    auto seenPolls = std::make_shared<unsigned>(0);
    auto attempt = [button, done, seenPolls]() {
        // The list belongs to GTK and is not released here, but each item comes with a reference,
        // which adopt takes over.
        GListModel* windows = gtk_window_get_toplevels();
        for (guint i = 0; i < g_list_model_get_n_items(windows); ++i) {
            auto window = GObjectPtr<GtkWidget>::adopt(GTK_WIDGET(g_list_model_get_item(windows, i)));
            if (!gtk_widget_get_visible(window.get())) continue;
            Value texts = Value::array();
            GtkWidget* target = findButton(window.get(), button, texts);
            if (!target) continue;
            // The order matters: a poll that finds the button insensitive does not count towards
            // the settling time.
            if (!gtk_widget_is_sensitive(target) || ++*seenPolls < kSettlePolls) return false;
            const char* title = gtk_window_get_title(GTK_WINDOW(window.get()));
            Value shown{{"title", title ? title : ""}, {"texts", texts}};
            // The title and texts are read before the click, since its handlers may close the
            // window.
            g_signal_emit_by_name(target, "clicked");
            done(shown);
            return true;
        }
        return false;
    };
    poll(timeoutMs, attempt, [done] { done(std::nullopt); });
}

namespace {
// Once below a popover, inMenu stays true for the whole subtree, so the window's other labels are
// left out. A hidden widget ends the walk with everything under it, which skips closed menus.
void collectMenus(GtkWidget* widget, Value& texts, bool inMenu) {
    if (!gtk_widget_get_visible(widget)) return;
    inMenu = inMenu || GTK_IS_POPOVER(widget);
    if (inMenu && GTK_IS_LABEL(widget)) {
        const char* t = gtk_label_get_text(GTK_LABEL(widget));
        if (t && *t) texts.push_back(t);
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        collectMenus(child, texts, inMenu);
}
}  // namespace

Value openMenuTexts(GtkWidget* root) {
    Value texts = Value::array();
    if (root) collectMenus(root, texts, false);
    return texts;
}

void answerPrintDialog(const std::string& pdfPath, unsigned timeoutMs, std::function<void(bool)> done) {
    // The first poll that finds the dialog only applies the settings; a later one confirms it. The
    // flag is shared because each poll runs a copy of the attempt.
    auto configured = std::make_shared<bool>(false);
    auto attempt = [pdfPath, done, configured]() {
        GListModel* windows = gtk_window_get_toplevels();
        for (guint i = 0; i < g_list_model_get_n_items(windows); ++i) {
            auto window = GObjectPtr<GtkWidget>::adopt(GTK_WIDGET(g_list_model_get_item(windows, i)));
            if (!GTK_IS_PRINT_UNIX_DIALOG(window.get()) || !gtk_widget_get_visible(window.get())) continue;
            auto* dialog = GTK_PRINT_UNIX_DIALOG(window.get());
            if (!*configured) {
                // The dialog selects the named printer once its backend lists it.
                auto settings = GObjectPtr<GtkPrintSettings>::adopt(gtk_print_settings_new());
                gtk_print_settings_set_printer(settings.get(), "Print to File");
                // The path must be absolute: g_filename_to_uri gives null for a relative one.
                GCharPtr uri(g_filename_to_uri(pdfPath.c_str(), nullptr, nullptr));
                gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.get());
                gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
                gtk_print_unix_dialog_set_settings(dialog, settings.get());
                *configured = true;
                return false;
            }
            GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(dialog);
            // OK is held back while no printer, or a physical one, is selected, so a test run
            // cannot print on paper.
            if (!printer || !gtk_printer_is_virtual(printer)) return false;
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
            done(true);
            return true;
        }
        return false;
    };
    poll(timeoutMs, attempt, [done] { done(false); });
}

}  // namespace ltn
