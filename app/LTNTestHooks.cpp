#include "LTNTestHooks.hpp"

#include "TestDialogs.hpp"

#include <webkit/webkit.h>

#include <algorithm>
#include <map>
#include <optional>

#include "bridge/LTNNotificationNames.hpp"
#include "bridge/LTNWebViewEngineProtocol.hpp"
#include "platform/Clock.hpp"
#include "platform/GtkNativeView.hpp"
#include "platform/Log.hpp"
#include "platform/MainLoop.hpp"

namespace ltn {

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
    addAction("answerDialog", &LTNTestHooks::answerDialog);
    addAction("answerPrintDialog", &LTNTestHooks::answerPrintDialog);
    addAction("windowState", &LTNTestHooks::windowState);
    addAction("openMenu", &LTNTestHooks::openMenu);
}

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
    auto it = kEvents.find(command->stringArgument(0));
    if (it == kEvents.end()) {
        sendError(command, "unknown event");
        return;
    }
    // Posted from a later turn, as the desktop would deliver it.
    MainLoop::post([name = it->second] { NotificationCenter::shared().post(name); });
    sendOk(command);
}

void LTNTestHooks::quit(const CommandPtr& command) {
    const int status = static_cast<int>(command->int64Argument(0, 0));
    MainLoop::post([quit = quit_, status] { quit(status); });
}

void LTNTestHooks::openURL(const CommandPtr& command) {
    openURL_(command->stringArgument(0));
    sendOk(command);
}

void LTNTestHooks::crashWebProcess(const CommandPtr& command) {
    sendOk(command);
    GtkWidget* view = gtkWidget(webView());
    MainLoop::postAfter(50, [view] {
        if (view) webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(view));
    });
}

void LTNTestHooks::resetCount(const CommandPtr& command) { sendOk(command, resets_); }

}  // namespace ltn

namespace ltn {

void LTNTestHooks::hostState(const CommandPtr& command) { sendOk(command, hostState_ ? hostState_() : Value::object()); }

void LTNTestHooks::echo(const CommandPtr& command) {
    const Value* v = command->argumentPtr(0);
    if (v && v->is_binary()) sendResult(LTNPluginResult::messageAsArrayBuffer(LTNCommandStatus::Ok, v->get_binary()), command);
    else sendOk(command, v ? *v : Value());
}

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
    if (!r) {
        sendError(command, "unknown kind");
        return;
    }
    sendResult(*r, command);
}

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

void LTNTestHooks::startStallMonitor(const CommandPtr& command) {
    if (stallSource_) g_source_remove(stallSource_);
    lastTick_ = Clock::now();
    longestStall_ = 0;
    ticks_ = 0;
    stallSource_ = g_timeout_add_full(
        G_PRIORITY_DEFAULT, 1,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<LTNTestHooks*>(data);
            const double now = Clock::now();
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
    stallSource_ = 0;
    sendOk(command, Value{{"longestStallMs", longestStall_}, {"ticks", ticks_}});
}

}  // namespace ltn

namespace ltn {

void LTNTestHooks::answerDialog(const CommandPtr& command) {
    const auto timeout = static_cast<unsigned>(command->int64Argument(1, 10000));
    ltn::answerDialog(command->stringArgument(0), timeout, [alive = weak_from_this(), this, command](std::optional<Value> shown) {
        if (alive.expired()) return;
        if (shown) sendOk(command, *shown);
        else sendError(command, "no such dialog");
    });
}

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

void LTNTestHooks::windowState(const CommandPtr& command) {
    GtkWidget* view = gtkWidget(webView());
    GtkRoot* root = view ? gtk_widget_get_root(view) : nullptr;
    if (!root || !GTK_IS_WINDOW(root)) {
        sendError(command, "no window");
        return;
    }
    sendOk(command, Value{{"fullscreen", gtk_window_is_fullscreen(GTK_WINDOW(root)) != FALSE},
                          {"active", gtk_window_is_active(GTK_WINDOW(root)) != FALSE}});
}

}  // namespace ltn

namespace ltn {

void LTNTestHooks::openMenu(const CommandPtr& command) {
    GtkWidget* view = gtkWidget(webView());
    GtkRoot* root = view ? gtk_widget_get_root(view) : nullptr;
    sendOk(command, openMenuTexts(root ? GTK_WIDGET(root) : nullptr));
}

}  // namespace ltn
