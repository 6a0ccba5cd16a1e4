// The window's presenter on real GTK widgets; needs a display (ctest runs it
// under Xvfb).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>

#include "app/ShortcutPress.hpp"
#include "app/GtkHostView.hpp"
#include "platform/AppBundle.hpp"
#include "platform/GtkNativeView.hpp"
#include "support/TestSupport.hpp"

namespace ltn {
namespace {

// Runs the main loop until the condition holds, and returns false when the time is up. The
// condition is asked first, so one that already holds succeeds without running any event. The
// iteration does not block; otherwise a quiet loop could sleep past the deadline.
bool spinUntil(const std::function<bool()>& done, double seconds = 5) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        g_main_context_iteration(nullptr, FALSE);
    }
    return true;
}

// Whether `widget` has been finalized (the presenter let go of it).
struct Watch {
    // GObject sets the registered pointer to null when the object goes away. It keeps the address
    // of this member, so a Watch must stay where it was created and not be copied.
    explicit Watch(GtkWidget* widget) : object(G_OBJECT(widget)) { g_object_add_weak_pointer(object, &pointer); }
    ~Watch() {
        // When the widget outlives the Watch, the registration has to go, or GObject would later
        // write into memory that is no longer ours.
        if (pointer) g_object_remove_weak_pointer(object, &pointer);
    }
    bool finalized() const { return pointer == nullptr; }
    // Must be declared before pointer, which is initialised from it.
    GObject* object;
    gpointer pointer = object;
};

// The Escape shortcut the presenter put on `screen`, run as a key press would.
bool pressEscape(GtkWidget* screen) {
    return activateShortcut(screen, [](GtkShortcutTrigger* trigger) {
        // The text is a fresh copy that the caller frees, hence the result is saved before g_free.
        char* text = gtk_shortcut_trigger_to_string(trigger);
        const bool escape = g_strcmp0(text, "Escape") == 0;
        g_free(text);
        return escape;
    });
}

// Puts a presenter on a real window that already shows a page, so each test starts with one child
// in the stack.
class GtkHostViewTest : public ::testing::Test {
protected:
    // Runs once for the suite. Unlike gtk_init, gtk_init_check reports a missing display instead
    // of ending the process.
    static void SetUpTestSuite() { displayed = gtk_init_check(); }
    void SetUp() override {
        if (!displayed) GTEST_SKIP() << "no display";
        window = GTK_WINDOW(gtk_window_new());
        gtk_window_set_default_size(window, 320, 480);
        bundle = std::make_unique<AppBundle>(dir.path());
        host = std::make_unique<GtkHostView>(window, *bundle);
        page = gtk_label_new("page");
        host->addWebView(nativeView(page));
        gtk_window_present(window);
        // Waits for the page to be mapped, because sizes, focus and transitions mean something
        // only on a window that is shown.
        spinUntil([&] { return gtk_widget_get_mapped(page); });
    }
    void TearDown() override {
        // The host goes first, while the window it was built on still exists. A skipped test has
        // no window, hence the check on the next line.
        host.reset();
        if (window) gtk_window_destroy(window);
    }

    GtkWidget* stack() const { return gtk_window_get_child(window); }
    GtkWidget* visible() const { return gtk_stack_get_visible_child(GTK_STACK(stack())); }
    // Counts the stack's children, including screens that are still fading out. The page alone
    // makes 1.
    int pages() const {
        int n = 0;
        for (GtkWidget* c = gtk_widget_get_first_child(stack()); c; c = gtk_widget_get_next_sibling(c)) ++n;
        return n;
    }
    bool faded() const { return !gtk_stack_get_transition_running(GTK_STACK(stack())); }

    static inline bool displayed = false;
    test::TempDir dir;
    GtkWindow* window = nullptr;
    std::unique_ptr<AppBundle> bundle;
    std::unique_ptr<GtkHostView> host;
    GtkWidget* page = nullptr;
};

TEST_F(GtkHostViewTest, ScreensStackOverThePageAndLeaveInAnyOrder) {
    GtkWidget* first = gtk_button_new_with_label("first");
    GtkWidget* second = gtk_button_new_with_label("second");
    // Watches are attached before the widgets are handed over, while the pointers are certainly
    // valid.
    Watch firstGone(first), secondGone(second);
    int firstDismissed = 0, secondDismissed = 0;
    LTNPresenter& presenter = host->presenter();

    presenter.present(nativeView(first), {[&] { ++firstDismissed; }});
    presenter.present(nativeView(first), {[&] { ++firstDismissed; }});  // already shown: nothing
    // The page and one screen: the repeated present added no second copy.
    EXPECT_EQ(pages(), 2);
    EXPECT_EQ(visible(), first);
    EXPECT_TRUE(gtk_widget_has_focus(first));
    presenter.present(nativeView(second), {[&] { ++secondDismissed; }});
    EXPECT_EQ(presenter.topScreen(), nativeView(second));

    // The one below goes first: the top stays.
    presenter.dismiss(nativeView(first));
    // The callback has run by the time dismiss returns; it does not wait for the fade.
    EXPECT_EQ(firstDismissed, 1);
    EXPECT_FALSE(presenter.isPresented(nativeView(first)));
    EXPECT_EQ(presenter.topScreen(), nativeView(second));
    presenter.dismiss(nativeView(second));
    presenter.dismiss(nativeView(second));  // not presented any more: ignored
    EXPECT_EQ(secondDismissed, 1);
    EXPECT_EQ(presenter.topScreen(), nullptr);

    // The page shows again; the screens leave the stack once faded and are freed.
    ASSERT_TRUE(spinUntil([&] { return faded() && pages() == 1; }));
    // The page sits in a container of its own, so the stack's child is the page's parent and not
    // the page.
    EXPECT_EQ(visible(), gtk_widget_get_parent(page));
    EXPECT_TRUE(firstGone.finalized());
    EXPECT_TRUE(secondGone.finalized());
    // Still 1 after the fade, so removing the widget does not report the dismissal again.
    EXPECT_EQ(firstDismissed, 1);
}

TEST_F(GtkHostViewTest, EscapeDismissesOnlyScreensThatAskForIt) {
    GtkWidget* closable = gtk_label_new("closable");
    GtkWidget* modal = gtk_label_new("modal");
    int closed = 0;
    LTNPresenter& presenter = host->presenter();
    // Options with Escape switched off and no callback for the dismissal.
    LTNPresentOptions keep;
    keep.dismissOnEscape = false;
    presenter.present(nativeView(closable), {[&] { ++closed; }});
    presenter.present(nativeView(modal), std::move(keep));

    // False means that no Escape shortcut was found on the screen, so the key does nothing there.
    EXPECT_FALSE(pressEscape(modal));
    EXPECT_EQ(presenter.topScreen(), nativeView(modal));
    presenter.dismiss(nativeView(modal));
    EXPECT_TRUE(pressEscape(closable));
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(presenter.topScreen(), nullptr);
    // A dismissed screen keeps no Escape of its own while it fades.
    EXPECT_FALSE(pressEscape(closable));
    EXPECT_EQ(closed, 1);
}

TEST_F(GtkHostViewTest, AScreenShownAgainWhileFadingOutStays) {
    GtkWidget* screen = gtk_label_new("again");
    Watch gone(screen);
    LTNPresenter& presenter = host->presenter();
    presenter.present(nativeView(screen));
    ASSERT_TRUE(spinUntil([&] { return faded(); }));
    presenter.dismiss(nativeView(screen));
    // Presented again before the main loop has run once, so the screen is still on its way out.
    // The clean-up of the first dismissal must not take it away.
    presenter.present(nativeView(screen));
    ASSERT_TRUE(spinUntil([&] { return faded(); }));
    // The condition never holds, so this simply runs the loop for another tenth of a second,
    // giving a late removal the chance to show itself.
    spinUntil([] { return false; }, 0.1);
    EXPECT_EQ(visible(), screen);
    EXPECT_EQ(pages(), 2);
    EXPECT_FALSE(gone.finalized());
    presenter.dismiss(nativeView(screen));
    // A normal dismissal afterwards still frees the widget, so showing it again left no extra
    // reference.
    EXPECT_TRUE(spinUntil([&] { return gone.finalized(); }));
}

TEST_F(GtkHostViewTest, ParentWindowAndChromeDescribeTheWindow) {
    LTNPresenter& presenter = host->presenter();
    EXPECT_EQ(gtkWindow(presenter.parentWindow()), window);
    const LTNDeviceChrome chrome = presenter.deviceChrome();
    EXPECT_EQ(chrome.window.width, gtk_widget_get_width(stack()));
    EXPECT_EQ(chrome.window.height, gtk_widget_get_height(stack()));
    // A desktop window has neither bar nor keyboard, so both are strips of full width and no
    // height: for a stack of 320 by 480 the status bar is {0, 0, 320, 0} and the keyboard {0, 480,
    // 320, 0}.
    EXPECT_EQ(chrome.statusBar, (LTNRect{0, 0, chrome.window.width, 0}));
    EXPECT_EQ(chrome.keyboard, (LTNRect{0, chrome.window.height, chrome.window.width, 0}));
}

TEST_F(GtkHostViewTest, ScreensLeftAtTeardownAreReleasedWithoutCallbacks) {
    GtkWidget* screen = gtk_label_new("left");
    Watch gone(screen);
    bool called = false;
    host->presenter().present(nativeView(screen), {[&] { called = true; }});
    // Drops the presenter with a screen still up. The checks follow without running the main loop,
    // so the release has to happen within the destructor. TearDown's own reset then finds nothing
    // left.
    host.reset();
    EXPECT_FALSE(called);
    EXPECT_TRUE(gone.finalized());
}

}  // namespace
}  // namespace ltn
