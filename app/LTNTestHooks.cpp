/*
 * Lets a page drive the host application and look inside it for end-to-end tests. The constructor
 * binds action names to handlers; a handler reads its command's arguments, acts on GTK, WebKit or
 * the functions passed in, and answers through the same command. Some work is put off to a later
 * main loop turn, and some replies wait for a dialog, a print or a child process. Script dialogs
 * are the stateful part: answers are queued first, a watch on the toplevel windows uses them up as
 * dialogs appear, and a log of what was seen is read back afterwards.
 */
#include "LTNTestHooks.hpp"

#include "ShortcutPress.hpp"
#include "TestDialogs.hpp"

#include <webkit/webkit.h>

#include <algorithm>
#include <map>
#include <optional>

#include <sys/wait.h>

#include "bridge/LTNNotificationNames.hpp"
#include "bridge/LTNPluginHost.hpp"
#include "bridge/LTNPresenter.hpp"
#include "platform/AppBundle.hpp"
#include "bridge/LTNWebViewEngineProtocol.hpp"
#include "webview/ScriptDialogs.hpp"
#include "platform/Clock.hpp"
#include "platform/GObjectPtr.hpp"
#include "platform/GtkNativeView.hpp"
#include "platform/Log.hpp"
#include "platform/MainLoop.hpp"

namespace ltn {

// quit and openURL are called without a check, so the owner must supply both. hostState may be
// empty; its action then answers with an empty object.
LTNTestHooks::LTNTestHooks(LTNWebViewEngineProtocol* engine, QuitFunction quit, OpenURLFunction openURL,
                           HostStateFunction hostState)
    : LTNPlugin(engine), quit_(std::move(quit)), openURL_(std::move(openURL)), hostState_(std::move(hostState)) {
    addAction("log", &LTNTestHooks::log);
    addAction("simulate", &LTNTestHooks::simulate);
    addAction("quit", &LTNTestHooks::quit);
    addAction("openURL", &LTNTestHooks::openURL);
    addAction("crashWebProcess", &LTNTestHooks::crashWebProcess);
    addAction("resetCount", &LTNTestHooks::resetCount);
    addAction("hostState", &LTNTestHooks::hostState);
    addAction("echo", &LTNTestHooks::echo);
    addAction("resultOfKind", &LTNTestHooks::resultOfKind);
    addAction("keep", &LTNTestHooks::keep);
    addAction("startStallMonitor", &LTNTestHooks::startStallMonitor);
    addAction("stopStallMonitor", &LTNTestHooks::stopStallMonitor);
    addAction("answerDialogs", &LTNTestHooks::answerDialogs);
    addAction("dialogsSeen", &LTNTestHooks::dialogsSeen);
    addAction("tapStatusBar", &LTNTestHooks::tapStatusBar);
    addAction("screenshot", &LTNTestHooks::screenshot);
    addAction("launchInstance", &LTNTestHooks::launchInstance);
    addAction("answerDialog", &LTNTestHooks::answerDialog);
    addAction("answerPrintDialog", &LTNTestHooks::answerPrintDialog);
    addAction("windowState", &LTNTestHooks::windowState);
    addAction("openMenu", &LTNTestHooks::openMenu);
}

// The stall timer's callback holds a bare pointer to this object, so the timer must not outlive
// it.
LTNTestHooks::~LTNTestHooks() {
    if (stallSource_) g_source_remove(stallSource_);
}

void LTNTestHooks::log(const CommandPtr& command) {
    logAlways(command->stringArgument(0));
    sendOk(command);
}

void LTNTestHooks::simulate(const CommandPtr& command) {
    static const std::map<std::string, const char*> kEvents{
        {"resign", LTNAppWillResignActiveNotification},
        {"background", LTNAppDidEnterBackgroundNotification},
        {"foreground", LTNAppWillEnterForegroundNotification},
        {"active", LTNAppDidBecomeActiveNotification},
        {"memoryWarning", LTNAppDidReceiveMemoryWarningNotification},
    };
    // An unknown name gets an error and posts nothing.
    auto it = kEvents.find(command->stringArgument(0));
    if (it == kEvents.end()) {
        sendError(command, "unknown event");
        return;
    }
    // Posted from a later turn, as the desktop would deliver it.
    MainLoop::post([name = it->second] { NotificationCenter::shared().post(name); });
    // The reply leaves in this turn, before the notification is posted, so a page that depends on
    // the event's effect has to wait for that effect itself.
    sendOk(command);
}

// Sends no reply. The posted call carries its own copy of the function and the status, so it
// doesn't depend on this object still being there.
void LTNTestHooks::quit(const CommandPtr& command) {
    const int status = static_cast<int>(command->int64Argument(0, 0));
    MainLoop::post([quit = quit_, status] { quit(status); });
}

// OK means only that the URL was handed over, not that anything accepted it.
void LTNTestHooks::openURL(const CommandPtr& command) {
    openURL_(command->stringArgument(0));
    sendOk(command);
}

// The reply goes first and the termination follows 50 ms later, because the page that receives the
// reply lives in the process being ended.
void LTNTestHooks::crashWebProcess(const CommandPtr& command) {
    sendOk(command);
    GtkWidget* view = gtkWidget(webView());
    MainLoop::postAfter(50, [view] {
        if (view) webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(view));
    });
}

// Despite the name, this only reports the count; it clears nothing.
void LTNTestHooks::resetCount(const CommandPtr& command) { sendOk(command, resets_); }

}  // namespace ltn

namespace ltn {

void LTNTestHooks::hostState(const CommandPtr& command) { sendOk(command, hostState_ ? hostState_() : Value::object()); }

// Binary comes back as an array buffer and other values as they are. A null argument pointer is
// answered with a default Value.
void LTNTestHooks::echo(const CommandPtr& command) {
    const Value* v = command->argumentPtr(0);
    if (v && v->is_binary()) sendResult(LTNPluginResult::messageAsArrayBuffer(LTNCommandStatus::Ok, v->get_binary()), command);
    else sendOk(command, v ? *v : Value());
}

// Returns one fixed sample for each result type, chosen near the edges of encoding: text with
// non-ASCII characters and both kinds of quote, the lowest 32-bit int (written as a subtraction
// because 2147483648 doesn't fit an int), 2^53 - 1, the last integer before doubles start to skip
// some, and 2^32, one past the unsigned 32-bit range.
void LTNTestHooks::resultOfKind(const CommandPtr& command) {
    using S = LTNCommandStatus;
    const std::string kind = command->stringArgument(0);
    std::optional<LTNPluginResult> r;
    if (kind == "none") r = LTNPluginResult::resultWithStatus(S::Ok);
    else if (kind == "string") r = LTNPluginResult::messageAsString(S::Ok, "caf\xC3\xA9 \xE2\x80\xA8 'q' \"d\"");
    else if (kind == "array") r = LTNPluginResult::messageAsArray(S::Ok, Value::array({1, "two", nullptr}));
    else if (kind == "int") r = LTNPluginResult::messageAsInt(S::Ok, -2147483647 - 1);
    else if (kind == "nsinteger") r = LTNPluginResult::messageAsNSInteger(S::Ok, 9007199254740991LL);
    else if (kind == "nsuinteger") r = LTNPluginResult::messageAsNSUInteger(S::Ok, 4294967296ULL);
    else if (kind == "double") r = LTNPluginResult::messageAsDouble(S::Ok, 0.5);
    else if (kind == "bool") r = LTNPluginResult::messageAsBool(S::Ok, true);
    else if (kind == "dictionary") r = LTNPluginResult::messageAsDictionary(S::Ok, {{"a", 1}, {"b", {{"c", true}}}});
    else if (kind == "arraybuffer") r = LTNPluginResult::messageAsArrayBuffer(S::Ok, Bytes{0, 1, 2, 253, 254, 255});
    else if (kind == "multipart")
        r = LTNPluginResult::messageAsMultipart(S::Ok, Value::array({Value::binary({'a', 'b', 'c'}), "text", 7}));
    else if (kind == "errorobject") r = LTNPluginResult::messageToErrorObject(S::Error, 5);
    else if (kind == "error") r = LTNPluginResult::messageAsString(S::Error, "failed");
    // Empty means no kind matched. The "error" and "errorobject" kinds do set a result, so they
    // are sent below as deliberate errors with their own payloads.
    if (!r) {
        sendError(command, "unknown kind");
        return;
    }
    sendResult(*r, command);
}

// Sends several results for one command. A count of 3 gives 0, 1, 2 and then "last"; zero or a
// negative count gives just "last". The numbered results ask for the callback to be kept, while
// the closing one doesn't, which ends the series.
void LTNTestHooks::keep(const CommandPtr& command) {
    const std::int64_t count = command->int64Argument(0, 3);
    for (std::int64_t i = 0; i < count; ++i) {
        LTNPluginResult r = LTNPluginResult::messageAsNSInteger(LTNCommandStatus::Ok, i);
        r.setKeepCallbackAsBool(true);
        sendResult(r, command);
    }
    sendOk(command, "last");
}

}  // namespace ltn

namespace ltn {

// Measures how long the main loop is held up: a 1 ms timer notes the gap since its previous tick
// and keeps the longest. Ticks at 10.000 s and 10.120 s record a stall of 120 ms.
void LTNTestHooks::startStallMonitor(const CommandPtr& command) {
    // A restart replaces the running timer; otherwise two would tick into the same fields and
    // shorten the gaps.
    if (stallSource_) g_source_remove(stallSource_);
    lastTick_ = Clock::now();
    longestStall_ = 0;
    ticks_ = 0;
    // Default priority puts the tick ahead of idle work, so merely pending idle callbacks don't
    // count as a stall.
    stallSource_ = g_timeout_add_full(
        G_PRIORITY_DEFAULT, 1,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<LTNTestHooks*>(data);
            const double now = Clock::now();
            // The clock counts in seconds, the record in milliseconds. The gap includes the
            // timer's own interval, so the figure doesn't fall to zero on a quiet loop.
            self->longestStall_ = std::max(self->longestStall_, (now - self->lastTick_) * 1000.0);
            self->lastTick_ = now;
            ++self->ticks_;
            return G_SOURCE_CONTINUE;
        },
        this, nullptr);
    sendOk(command);
}

void LTNTestHooks::stopStallMonitor(const CommandPtr& command) {
    if (stallSource_) g_source_remove(stallSource_);
    // Zero marks that no timer is running, so neither the destructor nor a later start removes
    // this id again.
    stallSource_ = 0;
    sendOk(command, Value{{"longestStallMs", longestStall_}, {"ticks", ticks_}});
}

}  // namespace ltn

namespace ltn {

namespace {
// Appends the descendants depth first, a parent before its children, without the starting widget.
// The pointers are borrowed and last only as long as the tree does.
void collectWidgets(GtkWidget* widget, std::vector<GtkWidget*>& out) {
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
        out.push_back(child);
        collectWidgets(child, out);
    }
}

// Runs the window's shortcut for a plain Escape, as the key would.
bool pressEscape(GtkWidget* window) {
    return activateShortcut(window, [](GtkShortcutTrigger* trigger) {
        return GTK_IS_KEYVAL_TRIGGER(trigger) && gtk_keyval_trigger_get_keyval(GTK_KEYVAL_TRIGGER(trigger)) == GDK_KEY_Escape;
    });
}
}  // namespace

// Adds to the queue of answers rather than replacing it, so unused answers from an earlier call
// are still taken first. The log of seen dialogs starts afresh.
void LTNTestHooks::answerDialogs(const CommandPtr& command) {
    const Value* answers = command->argumentPtr(0);
    if (!answers || !answers->is_array()) {
        sendError(command, "expected an array of answers");
        return;
    }
    for (const Value& a : *answers) dialogAnswers_.push_back(a);
    dialogsSeen_ = Value::array();
    // The handler is connected once; a second connection would handle each new dialog twice and
    // use up two answers.
    if (!watchingToplevels_) {
        watchingToplevels_ = true;
        signals_.connect(
            gtk_window_get_toplevels(), "items-changed",
            G_CALLBACK(+[](GListModel* list, guint position, guint, guint added, gpointer self) {
                // Only windows that were added matter: a change at position 2 with one added looks
                // at item 2, and a pure removal has nothing to loop over.
                for (guint i = position; i < position + added; ++i) {
                    // The list hands out a new reference. It is held through the delay, so the
                    // pointer stays valid for the lookup in answerScriptDialog even if the window
                    // has closed by then.
                    auto window = GObjectPtr<GtkWidget>::adopt(static_cast<GtkWidget*>(g_list_model_get_item(list, i)));
                    // A moment later, as a person would (and once the window is built).
                    MainLoop::postAfter(100, [self, held = std::make_shared<GObjectPtr<GtkWidget>>(std::move(window))] {
                        static_cast<LTNTestHooks*>(self)->answerScriptDialog(held->get());
                    });
                }
            }),
            this);
    }
    sendOk(command);
}

// Records what one script dialog shows, takes the next answer and acts on it, in that order, since
// acting may close the dialog and its widgets.
void LTNTestHooks::answerScriptDialog(void* handle) {
    auto* window = static_cast<GtkWidget*>(handle);
    guint index = 0;
    if (!g_list_store_find(G_LIST_STORE(gtk_window_get_toplevels()), window, &index)) return;  // already answered
    // Other toplevels arrive here too and must not use up a queued answer.
    if (g_strcmp0(gtk_widget_get_name(window), kScriptDialogWidgetName) != 0) return;
    std::vector<GtkWidget*> widgets;
    collectWidgets(window, widgets);
    Value seen{{"title", gtk_window_get_title(GTK_WINDOW(window)) ? gtk_window_get_title(GTK_WINDOW(window)) : ""},
               {"modal", static_cast<bool>(gtk_window_get_modal(GTK_WINDOW(window)))},
               {"transientForHost", gtk_window_get_transient_for(GTK_WINDOW(window)) != nullptr},
               {"buttons", Value::array()}};
    GtkWidget* entry = nullptr;
    GtkWidget* text = nullptr;  // the entry's editing part, which takes Enter
    std::map<std::string, GtkWidget*> buttons;
    for (GtkWidget* w : widgets) {
        // The first label in tree order counts as the message. Labels directly inside buttons are
        // skipped, as they would give a button's caption instead.
        if (GTK_IS_LABEL(w) && !seen.contains("message") && !GTK_IS_BUTTON(gtk_widget_get_parent(w)))
            seen["message"] = gtk_label_get_text(GTK_LABEL(w));
        if (GTK_IS_TEXT(w)) text = w;
        if (GTK_IS_ENTRY(w)) {
            entry = w;
            seen["defaultText"] = gtk_editable_get_text(GTK_EDITABLE(w));
        }
        // Two buttons with the same caption are both listed in the record, but the map keeps only
        // the later one for pressing.
        if (GTK_IS_BUTTON(w) && gtk_button_get_label(GTK_BUTTON(w))) {
            seen["buttons"].push_back(gtk_button_get_label(GTK_BUTTON(w)));
            buttons[gtk_button_get_label(GTK_BUTTON(w))] = w;
        }
    }
    dialogsSeen_.push_back(seen);
    // With no answer queued the dialog gets OK. If only {"button": "Cancel"} is queued and two
    // dialogs open, the first is cancelled and the second gets OK.
    Value answer = dialogAnswers_.empty() ? Value{{"button", "OK"}} : dialogAnswers_.front();
    if (!dialogAnswers_.empty()) dialogAnswers_.pop_front();
    const std::string button = answer.value("button", "OK");
    // The text has to be in the field before the button is pressed, or the dialog would answer
    // with its old content.
    if (entry && answer.contains("text") && answer["text"].is_string())
        gtk_editable_set_text(GTK_EDITABLE(entry), answer["text"].get<std::string>().c_str());
    // The special words are tried before button captions. "Enter" in a dialog without a text field
    // is looked up as a caption. An answer that matches nothing leaves the dialog open, which
    // shows in the stillOpen count.
    if (button == "dismissWindow") {
        // The screen holding the asking view goes (its view with it); the
        // dialog must answer and go too.
        if (auto* presenter = viewController() ? viewController()->presenter() : nullptr)
            if (NativeView* top = presenter->topScreen()) presenter->dismiss(top);
    } else if (button == "Escape") {
        pressEscape(window);
    } else if (button == "close") {
        gtk_window_close(GTK_WINDOW(window));
    } else if (button == "Enter" && text) {
        // What the field's Return key binding emits.
        g_signal_emit_by_name(text, "activate");
    } else if (auto it = buttons.find(button); it != buttons.end()) {
        gtk_widget_activate(it->second);
    }
}

void LTNTestHooks::dialogsSeen(const CommandPtr& command) {
    // How many script dialogs are still open, too.
    int open = 0;
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        // The model returns a reference of its own for each item; adopting it releases it at the
        // end of the pass.
        auto window = GObjectPtr<GtkWidget>::adopt(static_cast<GtkWidget*>(g_list_model_get_item(toplevels, i)));
        if (g_strcmp0(gtk_widget_get_name(window.get()), kScriptDialogWidgetName) == 0) ++open;
    }
    // The count goes into a copy, so the stored log stays without it. It is a total, not a state
    // of each dialog: with two seen and one still open, both records say 1. With none seen, the
    // reply is an empty array and carries no count.
    Value seen = dialogsSeen_;
    for (auto& d : seen) d["stillOpen"] = open;
    sendOk(command, seen);
}

// The reply waits for the callback, which may come after this object is gone; the weak pointer is
// therefore checked before this is touched. The namespace prefix is needed because the member of
// the same name hides the free function.
void LTNTestHooks::answerDialog(const CommandPtr& command) {
    const auto timeout = static_cast<unsigned>(command->int64Argument(1, 10000));
    ltn::answerDialog(command->stringArgument(0), timeout, [alive = weak_from_this(), this, command](std::optional<Value> shown) {
        if (alive.expired()) return;
        if (shown) sendOk(command, *shown);
        else sendError(command, "no such dialog");
    });
}

// Works like answerDialog, with a longer default timeout and only success or failure to report.
void LTNTestHooks::answerPrintDialog(const CommandPtr& command) {
    const auto timeout = static_cast<unsigned>(command->int64Argument(1, 20000));
    ltn::answerPrintDialog(command->stringArgument(0), timeout, [alive = weak_from_this(), this, command](bool printed) {
        if (alive.expired()) return;
        if (printed) sendOk(command);
        else sendError(command, "no print dialog");
    });
}

}  // namespace ltn

namespace ltn {

// Acts on the first visible status bar in the web view's window and answers true once one is
// found, whether or not it had a click gesture. Without a window or a status bar the answer is
// false.
void LTNTestHooks::tapStatusBar(const CommandPtr& command) {
    GtkWidget* view = gtkWidget(webView());
    GtkRoot* root = view ? gtk_widget_get_root(view) : nullptr;
    std::vector<GtkWidget*> widgets;
    if (root) collectWidgets(GTK_WIDGET(root), widgets);
    for (GtkWidget* w : widgets) {
        if (!gtk_widget_has_css_class(w, "ltn-status-bar") || !gtk_widget_get_visible(w)) continue;
        // This call returns a new model owned by the caller, hence the unref after the loop.
        GListModel* controllers = gtk_widget_observe_controllers(w);
        for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
            auto controller = GObjectPtr<GObject>::adopt(static_cast<GObject*>(g_list_model_get_item(controllers, i)));
            // Emits the gesture's signal directly, with no real pointer event: one press, at x 10
            // and y 5 in the widget.
            if (GTK_IS_GESTURE_CLICK(controller.get())) g_signal_emit_by_name(controller.get(), "released", 1, 10.0, 5.0);
        }
        g_object_unref(controllers);
        sendOk(command, true);
        return;
    }
    sendOk(command, false);
}

void LTNTestHooks::windowState(const CommandPtr& command) {
    GtkWidget* view = gtkWidget(webView());
    GtkRoot* root = view ? gtk_widget_get_root(view) : nullptr;
    if (!root || !GTK_IS_WINDOW(root)) {
        sendError(command, "no window");
        return;
    }
    // GTK's gboolean is an int; the comparison makes it a bool, so the page gets true or false
    // instead of a number.
    sendOk(command, Value{{"fullscreen", gtk_window_is_fullscreen(GTK_WINDOW(root)) != FALSE},
                          {"active", gtk_window_is_active(GTK_WINDOW(root)) != FALSE}});
}

}  // namespace ltn

namespace ltn {

void LTNTestHooks::screenshot(const CommandPtr& command) {
    const char* folder = g_getenv("LTN_E2E_SCREENSHOTS");
    const std::string name = command->stringArgument(0);
    GtkWidget* view = gtkWidget(webView());
    GtkRoot* root = view ? gtk_widget_get_root(view) : nullptr;
    // Without a folder in the environment the action does nothing and still answers OK, so the
    // same tests run with or without screenshots. A name containing a slash is dropped the same
    // way, which keeps the files directly inside the folder.
    if (!folder || !*folder || !root || name.empty() || name.find('/') != std::string::npos) {
        sendOk(command);
        return;
    }
    GtkWidget* window = GTK_WIDGET(root);
    // Renders the window's own widget tree at its current size, not the screen, so windows
    // covering it don't appear in the picture.
    auto paintable = GObjectPtr<GdkPaintable>::adopt(gtk_widget_paintable_new(window));
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable.get(), snapshot, gtk_widget_get_width(window), gtk_widget_get_height(window));
    // Uses up the snapshot, so only the node is left to release. The node is null when nothing was
    // drawn, and the action then answers with an error.
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    bool written = false;
    const std::string file = std::string(folder) + "/" + name + ".png";
    if (node) {
        g_mkdir_with_parents(folder, 0755);
        GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(root));
        if (GdkTexture* texture = renderer ? gsk_renderer_render_texture(renderer, node, nullptr) : nullptr) {
            written = gdk_texture_save_to_png(texture, file.c_str());
            g_object_unref(texture);
        }
        gsk_render_node_unref(node);
    }
    if (written) sendOk(command, file);
    else sendError(command, "the screenshot could not be written");
}

}  // namespace ltn

namespace ltn {

// Starts this same executable on the same application with the given URL, and replies only when
// that process ends, with its exit status, or -1 if it didn't exit normally.
void LTNTestHooks::launchInstance(const CommandPtr& command) {
    const std::string url = command->stringArgument(0);
    const std::string app = viewController()->bundle().root().string();
    // The casts only satisfy the char** signature. The array points into url and app, which must
    // stay alive until the spawn call returns.
    std::vector<char*> argv{const_cast<char*>("/proc/self/exe"), const_cast<char*>("run"), const_cast<char*>(app.c_str()),
                            const_cast<char*>(url.c_str()), nullptr};
    GPid pid = 0;
    GError* error = nullptr;
    // Without the do-not-reap flag GLib would collect the child itself, and the watch below could
    // not get its exit status.
    if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, &error)) {
        sendError(command, error ? error->message : "could not start");
        if (error) g_error_free(error);
        return;
    }
    struct Waiting {
        std::weak_ptr<LTNPlugin> hooks;
        CommandPtr command;
    };
    g_child_watch_add(
        pid,
        [](GPid child, gint status, gpointer data) {
            // Takes ownership back from the watch, so the record is freed even when the hooks are
            // gone and no reply can be sent.
            std::unique_ptr<Waiting> w(static_cast<Waiting*>(data));
            g_spawn_close_pid(child);
            if (auto hooks = w->hooks.lock())
                static_cast<LTNTestHooks*>(hooks.get())->sendOk(w->command, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        },
        new Waiting{weak_from_this(), command});
}

// With no window, null is passed on and the reply is whatever openMenuTexts returns for it.
void LTNTestHooks::openMenu(const CommandPtr& command) {
    GtkWidget* view = gtkWidget(webView());
    GtkRoot* root = view ? gtk_widget_get_root(view) : nullptr;
    sendOk(command, openMenuTexts(root ? GTK_WIDGET(root) : nullptr));
}

}  // namespace ltn
