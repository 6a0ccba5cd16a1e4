/*
 * Builds the reader's bar once, in the constructor, and then only updates it. The options are read
 * into a set of choices, and the start box, the title and the end box are filled from those and
 * from what the document allows. Clicks do no work here: the handlers receive the address of the
 * commands object and call one of its methods. State comes back the other way through showMode and
 * showBookmark, which bring the buttons in line with the screen. A button left out keeps its
 * member null, and that is what the has... queries test.
 */
#include "ReaderToolbar.hpp"

#include <gtk/gtk.h>

#include "ReaderActions.hpp"
#include "ReaderBars.hpp"
#include "ReaderDocument.hpp"
#include "ReaderIcons.hpp"
#include "ReaderOptions.hpp"
#include "platform/Log.hpp"

namespace ltn {
namespace {

// Button handlers get the commands as their data.
ReaderCommands& commandsOf(gpointer data) { return *static_cast<ReaderCommands*>(data); }

}  // namespace

ReaderToolbarChoices ReaderToolbarChoices::from(const Value& options, const ReaderDocument& document) {
    ReaderToolbarChoices c;
    c.closeLabel = optionText(options, "documentView", "closeLabel").value_or("Done");
    c.title = optionText(options, "title").value_or(document.filePath().stem().string());
    c.bookmarks = optionIsTrue(options, "bookmarks", "enabled");
    c.email = optionIsTrue(options, "email", "enabled");
    c.print = optionIsTrue(options, "print", "enabled");
    c.openWith = optionIsTrue(options, "openWith", "enabled");
    logf("[pdfviewer] toolbar-options: %@", options.dump());
    logf("[pdfviewer] toolbar-options close label: %@", c.closeLabel);
    logf("[pdfviewer] toolbar-options bookmarks: %d", c.bookmarks);
    logf("[pdfviewer] toolbar-options email: %d", c.email);
    logf("[pdfviewer] toolbar-options print: %d", c.print);
    logf("[pdfviewer] toolbar-options open with: %d", c.openWith);
    return c;
}

// The commands are held by reference and their address becomes the data of the signal handlers, so
// they must outlive the toolbar.
ReaderToolbar::ReaderToolbar(const Value& options, const ReaderDocument& document, bool composerFound,
                             ReaderCommands& commands)
    : commands_(commands) {
    const ReaderToolbarChoices choices = ReaderToolbarChoices::from(options, document);
    // Icon buttons beside the text-labelled close button: the whole bar fits
    // a 400-pixel window, the title taking what is left.
    useReaderIcons(gdk_display_get_default());
    GtkWidget* bar = gtk_center_box_new();
    gtk_widget_add_css_class(bar, "ltn-reader-bar");
    GtkWidget* start = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    GtkWidget* end = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
    gtk_center_box_set_start_widget(GTK_CENTER_BOX(bar), start);
    gtk_center_box_set_end_widget(GTK_CENTER_BOX(bar), end);
    // With a single page there is nothing to navigate or pair up, so neither the navigation button
    // nor the mode buttons are made. modeButtons_ then stays all null, which hasModes and showMode
    // rely on.
    const bool severalPages = document.pageCount() >= 2;
    addStart(start, choices.closeLabel, severalPages);

    // The title: always shown, a desktop window is wide enough.
    logf("[pdfviewer] toolbar-options title label: %@", choices.title);
    GtkWidget* label = gtk_label_new(choices.title.c_str());
    // Ellipsizing lets the label shrink below the width of its text; otherwise a long title would
    // set the minimum width of the bar.
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    gtk_widget_set_margin_start(label, 6);
    gtk_widget_set_margin_end(label, 6);
    gtk_center_box_set_center_widget(GTK_CENTER_BOX(bar), label);

    // Buttons are appended, so the order of these calls is their order on the bar: modes first,
    // then the actions.
    if (severalPages) addModes(end);
    addActions(end, choices, document, composerFound);
    revealer_ = fadingBar(bar, true);
}

// The widget tree may keep the buttons longer than this object lives, so their handlers are cut
// here. disconnectAll empties its list, and the scope's own destructor then finds nothing left to
// do.
ReaderToolbar::~ReaderToolbar() { signals_.disconnectAll(); }

void ReaderToolbar::addStart(GtkWidget* box, const std::string& closeLabel, bool severalPages) {
    GtkWidget* close = addButton(box, closeLabel.c_str(), "Close (Escape)",
                                 asCallback(+[](GtkButton*, gpointer d) { commandsOf(d).closeDocument(); }));
    gtk_widget_set_name(close, "reader-close");
    if (!severalPages) return;
    GtkWidget* nav = addIconButton(box, kIconOutline, "Thumbnails, bookmarks and outline (Ctrl+G)",
                                   asCallback(+[](GtkButton*, gpointer d) { commandsOf(d).showNavigation(); }));
    gtk_widget_set_name(nav, "reader-navigation");
}

// The position of a button is the numeric value of its ReaderViewMode: the handler casts the index
// to the mode and showMode casts the mode to the index. The three arrays must therefore keep the
// order of that enumeration.
void ReaderToolbar::addModes(GtkWidget* box) {
    GtkWidget* modes = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_add_css_class(modes, "linked");
    const ReaderIcon* icons[] = {&kIconSinglePage, &kIconDoublePage, &kIconCoverPage};
    const char* tips[] = {"One page (Ctrl+1)", "Two pages (Ctrl+2)", "Cover, then two pages (Ctrl+3)"};
    const char* names[] = {"reader-mode-single", "reader-mode-double", "reader-mode-cover"};
    for (int i = 0; i < 3; ++i) {
        modeButtons_[i] = gtk_toggle_button_new();
        setButtonIcon(GTK_BUTTON(modeButtons_[i]), *icons[i]);
        gtk_widget_set_name(modeButtons_[i], names[i]);
        gtk_widget_set_tooltip_text(modeButtons_[i], tips[i]);
        gtk_widget_set_focus_on_click(modeButtons_[i], FALSE);
        // Grouped toggle buttons act as radio buttons: turning one on turns the others off, and a
        // click on the active one does not leave the group without a choice.
        if (i) gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(modeButtons_[i]), GTK_TOGGLE_BUTTON(modeButtons_[0]));
        g_object_set_data(G_OBJECT(modeButtons_[i]), "ltn-mode", GINT_TO_POINTER(i));
        gtk_box_append(GTK_BOX(modes), modeButtons_[i]);
    }
    // Set before the handlers are connected, so that the initial state does not reach chooseMode
    // while the toolbar is still being built.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(modeButtons_[0]), TRUE);
    for (auto* b : modeButtons_)
        signals_.connect(b, "toggled", asCallback(+[](GtkToggleButton* button, gpointer d) {
                             // A change of mode emits "toggled" twice, for the button going off
                             // and for the one coming on. Going from the first to the third, the
                             // first returns here and only the third calls chooseMode, with 2.
                             if (!gtk_toggle_button_get_active(button)) return;
                             const int mode = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "ltn-mode"));
                             commandsOf(d).chooseMode(static_cast<ReaderViewMode>(mode));
                         }),
                         &commands_);
    gtk_box_append(GTK_BOX(box), modes);
}

void ReaderToolbar::addActions(GtkWidget* box, const ReaderToolbarChoices& choices, const ReaderDocument& document,
                               bool composerFound) {
    if (choices.openWith && canOpenWithOtherApps())
        openWithButton_ = addIconButton(box, kIconExport, "Open in another application",
                                        asCallback(+[](GtkButton*, gpointer d) { commandsOf(d).openWith(); }));
    // A document that needed a password is not handed to a printer.
    if (choices.print && !document.source()->needsPassword()) {
        printButton_ = addIconButton(box, kIconPrint, "Print (Ctrl+P)",
                                     asCallback(+[](GtkButton*, gpointer d) { commandsOf(d).print(); }));
        gtk_widget_set_name(printButton_, "reader-print");
    }
    // This button needs no later update, so it is not kept in a member. The log line below is
    // written only when the options asked for e-mail; an option that is off stays silent.
    if (choices.email && composerFound && canMail(document))
        gtk_widget_set_name(addIconButton(box, kIconEmail, "Send by e-mail",
                                          asCallback(+[](GtkButton*, gpointer d) { commandsOf(d).mail(); })),
                            "reader-mail");
    else if (choices.email)
        logLine("[pdfviewer] e-mail button hidden: no e-mail composer, or the file is too large to mail");
    if (choices.bookmarks) {
        // Starts with the unmarked icon whatever the page's state is; the first showBookmark call
        // puts it right.
        bookmarkButton_ = addIconButton(box, kIconMarkN, "Bookmark this page (Ctrl+D)",
                                        asCallback(+[](GtkButton*, gpointer d) { commandsOf(d).toggleBookmark(); }));
        gtk_widget_set_name(bookmarkButton_, "reader-bookmark");
    }
}

// A null label makes an empty button, to which addIconButton adds its picture. The signal data has
// to be a ReaderCommands pointer, because the handlers cast it straight back to that type.
GtkWidget* ReaderToolbar::addButton(GtkWidget* box, const char* label, const char* tooltip, GCallback onClicked) {
    GtkWidget* button = label ? gtk_button_new_with_label(label) : gtk_button_new();
    gtk_widget_set_tooltip_text(button, tooltip);
    // A mouse click leaves the keyboard focus where it was instead of moving it to the button.
    gtk_widget_set_focus_on_click(button, FALSE);
    gtk_box_append(GTK_BOX(box), button);
    signals_.connect(button, "clicked", onClicked, &commands_);
    return button;
}

GtkWidget* ReaderToolbar::addIconButton(GtkWidget* box, const ReaderIcon& icon, const char* tooltip, GCallback onClicked) {
    GtkWidget* button = addButton(box, nullptr, tooltip, onClicked);
    setButtonIcon(GTK_BUTTON(button), icon);
    gtk_widget_add_css_class(button, "flat");
    return button;
}

// Activating a button that was off runs the "toggled" handler, so this calls chooseMode as well.
// If the button is already on, GTK emits nothing, which ends the round trip when chooseMode itself
// leads back here.
void ReaderToolbar::showMode(ReaderViewMode mode) {
    if (GtkWidget* button = modeButtons_[static_cast<int>(mode)])
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), TRUE);
}

void ReaderToolbar::showBookmark(bool marked) {
    // bookmarkKnown_ is false until the first call. Without it a first call with false would equal
    // the initial bookmarkShown_ and be skipped before any state had been set; afterwards,
    // repeated calls with the same state cost nothing.
    if (!bookmarkButton_ || (marked == bookmarkShown_ && bookmarkKnown_)) return;
    setButtonIcon(GTK_BUTTON(bookmarkButton_), marked ? kIconMarkY : kIconMarkN);
    gtk_widget_set_tooltip_text(bookmarkButton_, marked ? "Remove the bookmark (Ctrl+D)" : "Bookmark this page (Ctrl+D)");
    bookmarkShown_ = marked;
    bookmarkKnown_ = true;
}

}  // namespace ltn
