// The reader's screens as GTK widgets (needs a display: ctest runs this
// under Xvfb). Keys and pictures are covered by the end-to-end test.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <poppler.h>

#include "PdfFixtures.hpp"
#include "bridge/LTNMailComposer.hpp"
#include "platform/Log.hpp"
#include "platform/GtkNativeView.hpp"
#include "platform/MainLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "plugins/reader/NavigationScreen.hpp"
#include "plugins/reader/ReaderBusyScreen.hpp"
#include "plugins/reader/ReaderController.hpp"
#include "plugins/reader/ReaderDocument.hpp"
#include "plugins/reader/ReaderPrint.hpp"
#include "plugins/reader/ThumbnailService.hpp"
#include "support/TestSupport.hpp"

namespace ltn {
namespace {
using namespace test;
namespace fs = std::filesystem;

// Searches depth first, starting with the root itself, and returns null when nothing matches. GTK
// reports the type name for a widget that was given no name, so the names looked for must differ
// from class names.
GtkWidget* findNamed(GtkWidget* root, const char* name) {
    if (g_strcmp0(gtk_widget_get_name(root), name) == 0) return root;
    for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c))
        if (GtkWidget* found = findNamed(c, name)) return found;
    return nullptr;
}

GtkWidget* findOfType(GtkWidget* root, GType type) {
    // The type check also accepts derived types, and the first match in depth-first order wins.
    if (G_TYPE_CHECK_INSTANCE_TYPE(root, type)) return root;
    for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c))
        if (GtkWidget* found = findOfType(c, type)) return found;
    return nullptr;
}

// The pages a grid shows, in order.
std::vector<int> gridPages(GtkWidget* grid) {
    std::vector<int> pages;
    // A flow box wraps each item in a child widget of its own, so the page number is read from the
    // item inside the wrapper. An item without that data would show up as page 0.
    for (GtkWidget* c = gtk_widget_get_first_child(grid); c; c = gtk_widget_get_next_sibling(c))
        pages.push_back(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(gtk_flow_box_child_get_child(GTK_FLOW_BOX_CHILD(c))), "ltn-page")));
    return pages;
}

class ReaderGtkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTK must be initialized before any widget is made. A failure here is fatal, so the test
        // body does not run without a display.
        ASSERT_TRUE(gtk_init_check()) << "no display";
        app.load();
        MainLoop::runPending();
        folders = {app.dir.path() / "meta", app.dir.path() / "thumbs"};
        document = ReaderDocument::withDocumentFilePath(folders, app.dir.write("docs/Book.pdf", plainPdf(12)));
        ASSERT_TRUE(document);
    }
    TestApp app;
    ReaderFolders folders;
    // Declared after the app, so a document still held here is destroyed before it.
    std::unique_ptr<ReaderDocument> document;
};

TEST_F(ReaderGtkTest, TheRememberedSegmentIsShownAsIfChosen) {
    // Bookmarked out of order on purpose: the grid has to show 2, 5, 9 whatever the order of
    // marking.
    for (int page : {9, 2, 5}) document->toggleBookmark(page);
    auto defaults = UserDefaults::host(*app.paths);
    auto bitmaps = std::make_shared<ThumbnailService>(document->source(), ThumbnailFiles(folders.thumbnails, document->guid()));
    // The stored numbers are 0 for pages, 1 for bookmarks and 2 for the outline. A remembered
    // segment that the options do not enable falls back to the page grid, with its button active
    // too.
    struct Case {
        int remembered;
        const char* options;
        const char* visible;
        const char* button;
    } cases[] = {
        {1, R"({"bookmarks": {"enabled": true}})", "bookmarks", "navigation-Bookmarks"},
        {1, R"({})", "pages", "navigation-Pages"},  // no bookmarks segment: the grid
        {2, R"({"outline": {"enabled": true}})", "outline", "navigation-Outline"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        // Stored before the screen is built, because the checks follow construction directly,
        // without turning the main loop.
        ASSERT_TRUE(defaults->set("NavigationViewLastSelectedMode", c.remembered));
        NavigationSetup setup;
        setup.document = document.get();
        setup.options = Value::parse(c.options);
        setup.bitmaps = bitmaps;
        setup.host = app.controller.get();
        NavigationScreen screen(std::move(setup));
        GtkWidget* stack = findOfType(screen.widget(), GTK_TYPE_STACK);
        ASSERT_TRUE(stack);
        EXPECT_STREQ(gtk_stack_get_visible_child_name(GTK_STACK(stack)), c.visible);
        GtkWidget* button = findNamed(screen.widget(), c.button);
        ASSERT_TRUE(button);
        EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button)));
        if (std::string(c.visible) == "bookmarks") {
            EXPECT_EQ(gridPages(findNamed(screen.widget(), "navigation-grid-bookmarks")), (std::vector<int>{2, 5, 9}));
        }
    }
    // Choosing a segment is remembered for the next time.
    NavigationSetup setup;
    setup.document = document.get();
    setup.options = Value::parse(R"({"bookmarks": {"enabled": true}})");
    setup.bitmaps = bitmaps;
    setup.host = app.controller.get();
    NavigationScreen screen(std::move(setup));
    // The last case above left 2 stored, so reading 0 afterwards shows that the stored value was
    // replaced.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(findNamed(screen.widget(), "navigation-Pages")), TRUE);
    EXPECT_EQ(screen.segment(), NavigationSegment::Thumbnails);
    EXPECT_EQ(defaults->get("NavigationViewLastSelectedMode"), Value(0));
    EXPECT_EQ(gridPages(findNamed(screen.widget(), "navigation-grid-pages")).size(), 12u);
}

TEST_F(ReaderGtkTest, TheDocumentScreenShowsTurnsBookmarksAndClosesOnce) {
    document->setPageNumber(3);
    int closed = 0;
    std::vector<std::string> links;
    ReaderSetup setup;
    // From here on the fixture's document is null and the screen owns it. That is why the end of
    // this test reads the saved state back from disk instead of asking the document.
    setup.document = std::move(document);
    setup.options = Value::parse(R"({"bookmarks": {"enabled": true}, "print": {"enabled": true}, "email": {"enabled": true}, "title": "A Book"})");
    setup.host = app.controller.get();
    setup.onClosed = [&] { ++closed; };
    setup.linkHandler = [&](const std::string& link, const std::function<void()>&) { links.push_back(link); };
    auto reader = makeReaderScreen(std::move(setup));
    ASSERT_TRUE(reader);
    auto& presenter = app.hostView.recordingPresenter;
    ASSERT_EQ(presenter.stack.size(), 1u);
    GtkWidget* screen = gtkWidget(presenter.stack.back().first);
    EXPECT_FALSE(presenter.stack.back().second.dismissOnEscape);  // Escape is the screen's own key

    GtkWidget* label = findNamed(screen, "reader-page-label");
    ASSERT_TRUE(label);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "3 / 12");
    // Emitting the signal stands in for a mouse click. Page 3 is now bookmarked, so the button
    // offers the opposite action and changes its image, and the mark must be found in the saved
    // state below.
    g_signal_emit_by_name(findNamed(screen, "reader-bookmark"), "clicked");
    EXPECT_STREQ(gtk_widget_get_tooltip_text(findNamed(screen, "reader-bookmark")), "Remove the bookmark (Ctrl+D)");
    EXPECT_TRUE(findNamed(screen, "reader-print"));
    EXPECT_FALSE(findNamed(screen, "reader-mail"));  // asked for, but no e-mail composer here
    // The toolbar's own images are found by the theme (else it would show the stand-ins).
    GtkIconTheme* theme = gtk_icon_theme_get_for_display(gtk_widget_get_display(screen));
    for (const char* name : {"ltn-reader-outline-symbolic", "ltn-reader-cover-symbolic", "ltn-reader-mark-y-symbolic",
                             "ltn-reader-email-symbolic", "ltn-reader-export-symbolic"})
        EXPECT_TRUE(gtk_icon_theme_has_icon(theme, name)) << name;
    GtkWidget* image = gtk_button_get_child(GTK_BUTTON(findNamed(screen, "reader-bookmark")));
    ASSERT_TRUE(GTK_IS_IMAGE(image));
    EXPECT_STREQ(gtk_image_get_icon_name(GTK_IMAGE(image)), "ltn-reader-mark-y-symbolic");
    // Page 3 must stay the current page when two pages are shown side by side.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(findNamed(screen, "reader-mode-double")), TRUE);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "3 / 12");

    g_signal_emit_by_name(findNamed(screen, "reader-close"), "clicked");
    reader->closeDocument();  // a second close does nothing
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(presenter.stack.empty());
    // The state file is found from the folders and the document's path alone, so this also checks
    // that closing wrote it where the next opening will look.
    auto saved = readReaderState(ReaderDocument::archiveFilePath(folders, app.dir.path() / "docs/Book.pdf"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->pageNumber, 3);
    EXPECT_EQ(saved->bookmarks, (std::set<std::int64_t>{3}));
    EXPECT_GT(saved->lastOpen, 0);
    reader.reset();
    // Turns the loop while the app still exists, so that work the closed screen may have left
    // queued does not run after the fixture is torn down.
    MainLoop::runPending();
}

TEST_F(ReaderGtkTest, TheBusyScreenGivesUpOnEscapeOrCancelAndNotWhenTakenAway) {
    auto& presenter = app.hostView.recordingPresenter;
    struct Case {
        const char* what;
        // The screen's owner is passed by reference so that the third case can destroy it, which
        // is how the screen is taken away once a document has opened.
        std::function<void(std::unique_ptr<ReaderBusyScreen>&, GtkWidget*)> act;
        int cancels;
    } cases[] = {
        {"Escape", [&](auto&, GtkWidget*) { EXPECT_TRUE(presenter.pressEscape()); }, 1},
        {"the Cancel button", [&](auto&, GtkWidget* screen) { g_signal_emit_by_name(findNamed(screen, "reader-busy-cancel"), "clicked"); }, 1},
        {"the document opened", [&](auto& busy, GtkWidget*) { busy.reset(); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int cancels = 0;
        auto busy = makeReaderBusyScreen(app.controller.get(), "A Book", [&] { ++cancels; });
        ASSERT_TRUE(busy);
        ASSERT_EQ(presenter.stack.size(), 1u);
        EXPECT_TRUE(presenter.stack.back().second.dismissOnEscape);
        GtkWidget* screen = gtkWidget(presenter.stack.back().first);
        EXPECT_TRUE(findNamed(screen, "reader-busy"));
        c.act(busy, screen);
        EXPECT_TRUE(presenter.stack.empty());
        // Does nothing in the third case. In the other two it destroys a screen that was already
        // given up, which must not count as a second cancel.
        busy.reset();
        EXPECT_EQ(cancels, c.cancels);
    }
}

// An "EmailComposer" that keeps the drafts handed to it.
class StandInComposer : public LTNPlugin, public LTNMailComposer {
public:
    using LTNPlugin::LTNPlugin;
    std::string_view className() const override { return "StandInComposer"; }
    void composeMail(LTNMailDraft draft) override { drafts.push_back(std::move(draft)); }
    std::vector<LTNMailDraft> drafts;
};

TEST(ReaderMail, TheMailButtonHandsTheFileByPathToAComposer) {
    ASSERT_TRUE(gtk_init_check()) << "no display";
    struct Case {
        const char* composerClass;  // mapped as "EmailComposer"
        bool button;
    } cases[] = {
        {"StandInComposer", true},
        {"ProbePlugin", false},  // a plugin by that name that composes nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.composerClass);
        // The configuration is built per case because the class name in it decides which plugin
        // answers as "EmailComposer".
        TestApp app(std::string(R"(<widget id="org.lanthorn.readermail" version="1.0"><feature name="EmailComposer">)"
                                R"(<param name="ios-package" value=")") +
                    c.composerClass + R"("/></feature></widget>)");
        std::shared_ptr<StandInComposer> composer;
        // Keeps a second reference to the composer when the app makes it, so the test can read its
        // drafts. In the other case another class is mapped, and the pointer is looked at only
        // when the button exists.
        app.factory.registerPlugin("StandInComposer", [&](LTNWebViewEngineProtocol* engine) {
            composer = std::make_shared<StandInComposer>(engine);
            return composer;
        });
        app.load();
        MainLoop::runPending();
        const fs::path pdf = app.dir.write("elsewhere/My Book.pdf", plainPdf(2));
        ReaderSetup setup;
        setup.document = ReaderDocument::withDocumentFilePath({app.dir.path() / "meta", app.dir.path() / "thumbs"}, pdf);
        ASSERT_TRUE(setup.document);
        setup.options = Value::parse(R"({"email": {"enabled": true}})");
        setup.host = app.controller.get();
        // Set up before the screen is made, because the message about the hidden button is checked
        // right after construction.
        LogCapture log;
        auto reader = makeReaderScreen(std::move(setup));
        ASSERT_TRUE(reader);
        GtkWidget* screen = gtkWidget(app.hostView.recordingPresenter.stack.back().first);
        GtkWidget* mail = findNamed(screen, "reader-mail");
        EXPECT_EQ(mail != nullptr, c.button);
        // Button and message exclude each other: exactly one of the two must be there in each
        // case.
        EXPECT_EQ(log.contains("[pdfviewer] e-mail button hidden: no e-mail composer, or the file is too large to mail"), !c.button);
        if (mail) {
            g_signal_emit_by_name(mail, "clicked");
            ASSERT_TRUE(composer);
            ASSERT_EQ(composer->drafts.size(), 1u);
            const LTNMailDraft& draft = composer->drafts[0];
            // Subject and attachment name are both the file's name with its extension and space,
            // without the folder it lies in.
            EXPECT_EQ(draft.subject, "My Book.pdf");
            ASSERT_EQ(draft.attachments.size(), 1u);
            EXPECT_EQ(draft.attachments[0].path, pdf);
            EXPECT_EQ(draft.attachments[0].displayName, "My Book.pdf");
            EXPECT_EQ(draft.attachments[0].mimeType, "application/pdf");
        }
        reader->closeDocument();
        reader.reset();
        // Runs what is still queued before this case's app goes out of scope and the next one is
        // created.
        MainLoop::runPending();
    }
}

TEST_F(ReaderGtkTest, PrintingDrawsEveryPage) {
    const fs::path out = app.dir.path() / "printed.pdf";
    // Given an output path, the print job goes to a file, so no printer is needed. The result is
    // opened as a PDF again, and its 12 pages must match those of the fixture's document.
    ASSERT_TRUE(printDocument(document->pdfDocument(), "Book.pdf", nullptr, out));
    auto printed = PdfSource::file(out);
    ASSERT_TRUE(printed);
    auto opened = printed->open("");
    ASSERT_TRUE(opened);
    EXPECT_EQ(poppler_document_get_n_pages(opened.get()), 12);
}

}  // namespace
}  // namespace ltn
