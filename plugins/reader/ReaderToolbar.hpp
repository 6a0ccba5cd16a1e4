#pragma once
// The document screen's toolbar: the close button with its text, the page
// grid, the title, and icon buttons for the view modes, open with, print,
// e-mail and the bookmark, each only when the options ask for it and it can
// work. Clicks go to the screen's commands.
#include <string>

#include "ReaderCommands.hpp"
#include "platform/SignalScope.hpp"
#include "platform/Value.hpp"

typedef struct _GtkWidget GtkWidget;

namespace ltn {

class ReaderDocument;
struct ReaderIcon;

// What the options ask of the toolbar (logged as read).
struct ReaderToolbarChoices {
    std::string closeLabel, title;
    bool bookmarks = false, email = false, print = false, openWith = false;
    static ReaderToolbarChoices from(const Value& options, const ReaderDocument& document);
};

class ReaderToolbar {
public:
    ReaderToolbar(const Value& options, const ReaderDocument& document, bool composerFound, ReaderCommands& commands);
    ~ReaderToolbar();
    ReaderToolbar(const ReaderToolbar&) = delete;
    ReaderToolbar& operator=(const ReaderToolbar&) = delete;

    // The fading bar; the widget tree it joins owns it.
    GtkWidget* widget() const { return revealer_; }
    bool hasModes() const { return modeButtons_[0] != nullptr; }
    bool hasBookmark() const { return bookmarkButton_ != nullptr; }
    bool hasPrint() const { return printButton_ != nullptr; }
    GtkWidget* openWithButton() const { return openWithButton_; }

    void showMode(ReaderViewMode mode);
    void showBookmark(bool marked);

private:
    void addStart(GtkWidget* box, const std::string& closeLabel, bool severalPages);
    void addModes(GtkWidget* box);
    void addActions(GtkWidget* box, const ReaderToolbarChoices& choices, const ReaderDocument& document,
                    bool composerFound);
    GtkWidget* addButton(GtkWidget* box, const char* label, const char* tooltip, GCallback onClicked);
    GtkWidget* addIconButton(GtkWidget* box, const ReaderIcon& icon, const char* tooltip, GCallback onClicked);

    ReaderCommands& commands_;
    GtkWidget* revealer_ = nullptr;
    GtkWidget* modeButtons_[3] = {};
    GtkWidget* openWithButton_ = nullptr;
    GtkWidget* printButton_ = nullptr;
    GtkWidget* bookmarkButton_ = nullptr;
    bool bookmarkShown_ = false, bookmarkKnown_ = false;
    SignalScope signals_;
};

}  // namespace ltn
