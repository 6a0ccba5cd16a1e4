// The browser window on real GTK and WebKit widgets: its keys, the page's
// dialogs and the toolbar's place. Needs a display (ctest runs it under Xvfb).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <chrono>
#include <functional>
#include <memory>

#include "bridge/LTNPresenter.hpp"
#include "platform/GObjectPtr.hpp"
#include "platform/GtkNativeView.hpp"
#include "plugins/inappbrowser/InAppBrowserWindow.hpp"
#include "webview/DialogText.hpp"
#include "webview/ScriptDialogs.hpp"
#include "app/ShortcutPress.hpp"

namespace ltn {
namespace {

// Runs the main loop on the test's own thread until the condition holds. The iterations do not
// block, so the deadline is noticed even when no event arrives; false means the time ran out.
bool spinUntil(const std::function<bool()>& done, double seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        g_main_context_iteration(nullptr, FALSE);
    }
    return true;
}

// Shows one screen as the window's child.
class WindowPresenter : public LTNPresenter {
public:
    explicit WindowPresenter(GtkWindow* window) : window_(window) {}
    void present(NativeView* screen, LTNPresentOptions options) override {
        screen_ = screen;
        options_ = std::move(options);
        gtk_window_set_child(window_, gtkWidget(screen));
    }
    void dismiss(NativeView* screen) override {
        // A screen that is not the current one is ignored, so a second dismiss of the same screen
        // does not run onDismissed again.
        if (screen != screen_) return;
        gtk_window_set_child(window_, nullptr);
        // Cleared before the callback, so that isPresented() is already false when onDismissed
        // looks.
        screen_ = nullptr;
        if (auto done = std::move(options_.onDismissed)) done();
    }
    // The null check matters when nothing is shown: screen_ is null then, and a null screen would
    // otherwise count as presented.
    bool isPresented(NativeView* screen) const override { return screen && screen == screen_; }
    NativeView* topScreen() const override { return screen_; }
    NativeWindow* parentWindow() const override { return nativeWindow(window_); }
    LTNDeviceChrome deviceChrome() const override { return {}; }
    void answerScriptDialogs(NativeView* webView, const std::string& title) override {
        // The ltn:: prefix is needed, because this method's name hides the free function it calls.
        ltn::answerScriptDialogs(WEBKIT_WEB_VIEW(gtkWidget(webView)), title);
    }
    GtkWidget* screen() const { return gtkWidget(screen_); }

private:
    GtkWindow* window_;
    NativeView* screen_ = nullptr;
    LTNPresentOptions options_;
};

// Lets every navigation through and records what the window reports. finished keeps the URLs in
// order, so a test can wait for the list to grow or look at its last entry; closes holds one
// byUser value for each reported close.
struct RecordingDelegate : InAppBrowserWindowDelegate {
    bool decideNavigation(const BrowserNavigation&) override { return true; }
    void loadStarted(const std::string&) override { ++starts; }
    void loadFinished(const std::string& url) override { finished.push_back(url); }
    void loadFailed(const std::string&, int, const std::string&) override { ++failures; }
    void windowClosed(bool byUser) override { closes.push_back(byUser); }
    int starts = 0, failures = 0;
    std::vector<std::string> finished;
    std::vector<bool> closes;
};

// Searches depth first: a child is checked before its own descendants, and the parent itself is
// not checked. Gives null when no widget has the name.
GtkWidget* childNamed(GtkWidget* parent, const char* name) {
    for (GtkWidget* c = gtk_widget_get_first_child(parent); c; c = gtk_widget_get_next_sibling(c)) {
        if (g_strcmp0(gtk_widget_get_name(c), name) == 0) return c;
        if (GtkWidget* found = childNamed(c, name)) return found;
    }
    return nullptr;
}

// Picks the shortcut by comparing triggers: the accelerator text is parsed into a trigger and set
// against each one offered. The parsed trigger is a new reference, so it is released after each
// comparison.
bool press(GtkWidget* screen, const char* accelerator) {
    return activateShortcut(screen, [&](GtkShortcutTrigger* trigger) {
        GtkShortcutTrigger* wanted = gtk_shortcut_trigger_parse_string(accelerator);
        const bool same = gtk_shortcut_trigger_equal(trigger, wanted);
        g_object_unref(wanted);
        return same;
    });
}

// A small page that needs no network. The title is part of the URL, so pages with different titles
// can be told apart in delegate.finished and in the address label.
std::string page(const char* title) {
    return std::string("data:text/html,<title>") + title + "</title><p>" + title;
}

class BrowserWindowTest : public ::testing::Test {
protected:
    // gtk_init_check() returns false without a display where gtk_init() would end the process, so
    // SetUp() can skip the tests instead.
    static void SetUpTestSuite() { displayed = gtk_init_check(); }
    void SetUp() override {
        if (!displayed) GTEST_SKIP() << "no display";
        window = GTK_WINDOW(gtk_window_new());
        gtk_window_set_default_size(window, 400, 600);
        gtk_window_present(window);
        presenter = std::make_unique<WindowPresenter>(window);
        session = GObjectPtr<WebKitNetworkSession>::adopt(webkit_network_session_new_ephemeral());
    }
    void TearDown() override {
        // The browser was built on the presenter, the session and the delegate, so it goes before
        // them and before the window.
        browser.reset();
        // TearDown() also runs after a skipped SetUp(), when there is no window.
        if (window) gtk_window_destroy(window);
    }
    void open(const std::string& options) {
        InAppBrowserWindowConfig config;
        config.options = LTNInAppBrowserOptions::parseOptions(options);
        config.networkSession = session.get();
        config.dialogTitle = "Window Test";
        // A browser still held from an earlier open() is destroyed only after the new one is
        // built, so a test that opens several resets it in between.
        browser = std::make_unique<InAppBrowserWindow>(std::move(config), *presenter, delegate);
        browser->show();
    }
    void load(const std::string& url) {
        // Counted before navigating, so that only a load finishing after this point ends the wait.
        // A failed ASSERT here leaves load() only; the calling test runs on.
        const std::size_t before = delegate.finished.size();
        browser->navigateTo(url);
        ASSERT_TRUE(spinUntil([&] { return delegate.finished.size() > before; })) << url;
    }
    // Runs `script` in the page and waits for its value (dialogs answer meanwhile).
    GObjectPtr<JSCValue> evaluate(const std::string& script, const std::function<void()>& meanwhile = {}) {
        // Filled in by the callback, which runs inside the spinUntil() calls below.
        struct Result {
            bool done = false;
            JSCValue* value = nullptr;
        } result;
        webkit_web_view_evaluate_javascript(
            browser->webView(), script.c_str(), -1, nullptr, nullptr, nullptr,
            [](GObject* view, GAsyncResult* r, gpointer data) {
                auto* out = static_cast<Result*>(data);
                // A script that throws gives a null value and its error is not kept, so callers
                // check the value first.
                out->value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), r, nullptr);
                out->done = true;
            },
            &result);
        // Runs after the script has started and before its result is awaited. A script that opens
        // a dialog cannot finish until the dialog is answered, so the answer has to be given here.
        if (meanwhile) meanwhile();
        EXPECT_TRUE(spinUntil([&] { return result.done; })) << script;
        return GObjectPtr<JSCValue>::adopt(result.value);
    }

    static inline bool displayed = false;
    GtkWindow* window = nullptr;
    std::unique_ptr<WindowPresenter> presenter;
    GObjectPtr<WebKitNetworkSession> session;
    RecordingDelegate delegate;
    std::unique_ptr<InAppBrowserWindow> browser;
};

// The page's dialog (the host's own kind), once it is on screen.
GtkWindow* waitForDialog(GtkWindow* parent) {
    GtkWindow* found = nullptr;
    spinUntil([&] {
        GListModel* windows = gtk_window_get_toplevels();
        for (guint i = 0; i < g_list_model_get_n_items(windows) && !found; ++i) {
            // The list model returns a new reference, released below for each window. The pointer
            // in found is therefore borrowed, and GTK's own hold on an open toplevel keeps it
            // valid.
            auto* w = static_cast<GtkWindow*>(g_list_model_get_item(windows, i));
            // Name, parent and visibility must all match, so other toplevels, the test window
            // among them, are passed over.
            if (g_strcmp0(gtk_widget_get_name(GTK_WIDGET(w)), kScriptDialogWidgetName) == 0 &&
                gtk_window_get_transient_for(w) == parent && gtk_widget_get_visible(GTK_WIDGET(w)))
                found = w;
            g_object_unref(w);
        }
        return found != nullptr;
    });
    // Null when no dialog came up in time, which is why each caller asserts on it.
    return found;
}

// The first descendant of `root` that `match` accepts.
GtkWidget* findWidget(GtkWidget* root, const std::function<bool(GtkWidget*)>& match) {
    // A widget is tried before its descendants, and root itself is never tried.
    for (GtkWidget* k = gtk_widget_get_first_child(root); k; k = gtk_widget_get_next_sibling(k)) {
        if (match(k)) return k;
        if (GtkWidget* found = findWidget(k, match)) return found;
    }
    return nullptr;
}

TEST_F(BrowserWindowTest, KeysGoBackForwardReloadShowTheAddressAndClose) {
    open("location=no");
    GtkWidget* screen = presenter->screen();
    ASSERT_NE(screen, nullptr);
    load(page("first"));
    load(page("second"));

    ASSERT_TRUE(press(screen, "<Alt>Left"));
    // History moves are awaited through the last finished URL, which differs from the one before
    // each key press.
    ASSERT_TRUE(spinUntil([&] { return delegate.finished.back() == page("first"); })) << delegate.finished.back();
    ASSERT_TRUE(press(screen, "<Alt>Right"));
    ASSERT_TRUE(spinUntil([&] { return delegate.finished.back() == page("second"); }));
    // A reload finishes with the URL that is already last in the list, so the URL cannot show it.
    // The start count and the number of finished loads do.
    const int starts = delegate.starts;
    ASSERT_TRUE(press(screen, "<Control>r"));
    // Five finished loads: first, second, back, forward and the reload.
    ASSERT_TRUE(spinUntil([&] { return delegate.starts > starts && delegate.finished.size() == 5; }));

    GtkWidget* address = childNamed(screen, "address");
    ASSERT_NE(address, nullptr);
    EXPECT_FALSE(gtk_widget_get_visible(address)) << "location=no";
    // The key shows the address although the options hid it, and the label holds the URL of the
    // page now loaded.
    ASSERT_TRUE(press(screen, "<Control>l"));
    EXPECT_TRUE(gtk_widget_get_visible(address));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(address)), page("second").c_str());

    ASSERT_TRUE(press(screen, "Escape"));
    // Checked without spinning the loop: the close is reported during the key press itself.
    EXPECT_EQ(delegate.closes, std::vector<bool>{true}) << "a user close, reported once";
    EXPECT_FALSE(presenter->isPresented(nativeView(screen)));
    // Closing a window the user has already closed must not add a second report.
    browser->close();
    EXPECT_EQ(delegate.closes.size(), 1u);
}

TEST_F(BrowserWindowTest, ControlWClosesToo) {
    open("");
    load(page("only"));
    ASSERT_TRUE(press(presenter->screen(), "<Control>w"));
    EXPECT_EQ(delegate.closes, std::vector<bool>{true});
}

TEST_F(BrowserWindowTest, DialogsAnswerOnceAndLeaveTheBrowserOpen) {
    open("");
    load(page("dialogs"));
    // Cancel and closing the dialog must give the page the same answer for confirm(), false. For
    // prompt(), Cancel gives null and OK gives the field's text, the default "ann" unless
    // something was typed. alert() returns undefined, which has no JSON form, so that script
    // compares it and yields true.
    struct Case {
        const char* script;
        const char* button;  // null: the dialog window is closed instead
        const char* typed;
        const char* expected;  // JSON of the page's value
    } cases[] = {
        {"confirm('sure?')", "Cancel", nullptr, "false"},
        {"confirm('sure?')", "OK", nullptr, "true"},
        {"confirm('sure?')", nullptr, nullptr, "false"},
        {"prompt('name?', 'ann')", "Cancel", nullptr, "null"},
        {"prompt('name?', 'ann')", "OK", nullptr, "\"ann\""},
        {"prompt('name?', 'ann')", "OK", "bob", "\"bob\""},
        {"alert('hi') === undefined", "OK", nullptr, "true"},
    };
    for (const Case& c : cases) {
        auto value = evaluate(c.script, [&] {
            GtkWindow* dialog = waitForDialog(window);
            // A failed ASSERT leaves only this lambda; evaluate() then goes on waiting for the
            // script.
            ASSERT_NE(dialog, nullptr) << c.script;
            EXPECT_STREQ(gtk_window_get_title(dialog), "Window Test");
            if (c.typed) {
                GtkWidget* entry = findWidget(GTK_WIDGET(dialog), [](GtkWidget* w) { return GTK_IS_ENTRY(w); });
                ASSERT_NE(entry, nullptr);
                // Replaces the whole text, so the page gets "bob" and nothing of the default
                // "ann".
                gtk_editable_set_text(GTK_EDITABLE(entry), c.typed);
            }
            if (!c.button) {
                // Destroying the window takes the place of a user closing the dialog without
                // choosing a button.
                gtk_window_destroy(dialog);
                return;
            }
            GtkWidget* button = findWidget(GTK_WIDGET(dialog), [&](GtkWidget* w) {
                return GTK_IS_BUTTON(w) && g_strcmp0(gtk_button_get_label(GTK_BUTTON(w)), c.button) == 0;
            });
            ASSERT_NE(button, nullptr) << c.button;
            g_signal_emit_by_name(button, "clicked");
        });
        ASSERT_TRUE(value) << c.script;
        // The conversion returns null for undefined, hence the fallback text in the comparison
        // below.
        GCharPtr json(jsc_value_to_json(value.get(), 0));
        EXPECT_STREQ(json ? json.get() : "(undefined)", c.expected) << c.script << " answered " << (c.button ? c.button : "by closing");
    }
    EXPECT_TRUE(delegate.closes.empty()) << "a dialog closing does not close the browser";
    EXPECT_TRUE(presenter->isPresented(nativeView(presenter->screen())));
}

// A page's 1.5 MiB alert() took seconds of the main thread to lay out.
TEST_F(BrowserWindowTest, HugeDialogTextsAreCutBeforeTheyAreShown) {
    open("");
    load(page("huge"));
    // The cases differ in what makes the text costly: one endless line, 100000 short lines, and a
    // letter that takes two bytes in UTF-8, where a cut counted in bytes could fall inside a
    // character.
    const struct {
        const char* script;
        const char* expected;  // JSON of the page's value
    } cases[] = {
        {"alert('A'.repeat(1572864)) === undefined", "true"},
        {"alert('line\\n'.repeat(100000)) === undefined", "true"},
        {"confirm('\u00e9'.repeat(1572864))", "true"},
        // Left alone, the field answers the whole default, not what it showed.
        {"prompt('B'.repeat(1572864), 'C'.repeat(1572864)).length", "1572864"},
    };
    for (const auto& c : cases) {
        auto value = evaluate(c.script, [&] {
            GtkWindow* dialog = waitForDialog(window);
            ASSERT_NE(dialog, nullptr) << c.script;
            // The message label is told from the others, such as those inside buttons, by being
            // selectable.
            GtkWidget* label = findWidget(GTK_WIDGET(dialog), [](GtkWidget* w) { return GTK_IS_LABEL(w) && gtk_label_get_selectable(GTK_LABEL(w)); });
            ASSERT_NE(label, nullptr);
            const std::string text = gtk_label_get_text(GTK_LABEL(label));
            // The 3 extra bytes are the ellipsis, which is three bytes long in UTF-8; the next
            // check compares exactly those last bytes.
            EXPECT_LE(text.size(), kDialogTextBytes + 3) << c.script;
            EXPECT_EQ(text.substr(text.size() - 3), "…") << c.script;
            // Fails if the cut split a character, which the two-byte letter could show.
            EXPECT_TRUE(g_utf8_validate(text.c_str(), -1, nullptr)) << c.script;
            // Only prompt() has an entry. Its default is shown cut as well, although the page
            // still gets back all 1572864 characters.
            if (GtkWidget* entry = findWidget(GTK_WIDGET(dialog), [](GtkWidget* w) { return GTK_IS_ENTRY(w); }))
                EXPECT_LE(std::string(gtk_editable_get_text(GTK_EDITABLE(entry))).size(), kDialogTextBytes + 3);
            GtkWidget* ok = findWidget(GTK_WIDGET(dialog), [](GtkWidget* w) {
                return GTK_IS_BUTTON(w) && g_strcmp0(gtk_button_get_label(GTK_BUTTON(w)), "OK") == 0;
            });
            ASSERT_NE(ok, nullptr);
            g_signal_emit_by_name(ok, "clicked");
        });
        ASSERT_TRUE(value) << c.script;
        GCharPtr json(jsc_value_to_json(value.get(), 0));
        EXPECT_STREQ(json ? json.get() : "(undefined)", c.expected) << c.script;
    }
}

TEST_F(BrowserWindowTest, ToolbarSitsAtTheTopOrTheBottom) {
    // The toolbar is at the bottom unless toolbarposition=top is given. With toolbar=no it is
    // hidden but still the last child, so the place checks hold for that case too.
    struct Case {
        const char* options;
        bool top;
        bool visible;
    } cases[] = {{"", false, true}, {"toolbarposition=top", true, true}, {"toolbar=no", false, false}};
    for (const Case& c : cases) {
        open(c.options);
        GtkWidget* screen = presenter->screen();
        GtkWidget* toolbar = childNamed(screen, "toolbar");
        ASSERT_NE(toolbar, nullptr);
        // Compared with c.top in both directions: the toolbar must be at the expected end and must
        // not be at the other.
        EXPECT_EQ(gtk_widget_get_first_child(screen) == toolbar, c.top) << c.options;
        EXPECT_EQ(gtk_widget_get_last_child(screen) == toolbar, !c.top) << c.options;
        EXPECT_EQ(gtk_widget_get_visible(toolbar), c.visible) << c.options;
        // Closed and released before the next case, so each open() starts with no earlier browser
        // around.
        browser->close();
        browser.reset();
    }
}

}  // namespace
}  // namespace ltn
