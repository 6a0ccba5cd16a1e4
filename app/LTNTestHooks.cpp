#include "LTNTestHooks.hpp"

#include <webkit/webkit.h>

#include <map>

#include "bridge/LTNNotificationNames.hpp"
#include "bridge/LTNWebViewEngineProtocol.hpp"
#include "platform/Log.hpp"
#include "platform/MainLoop.hpp"

namespace ltn {

LTNTestHooks::LTNTestHooks(LTNWebViewEngineProtocol* engine, QuitFunction quit, OpenURLFunction openURL)
    : LTNPlugin(engine), quit_(std::move(quit)), openURL_(std::move(openURL)) {
    addAction("log", &LTNTestHooks::log);
    addAction("simulate", &LTNTestHooks::simulate);
    addAction("quit", &LTNTestHooks::quit);
    addAction("openURL", &LTNTestHooks::openURL);
    addAction("crashWebProcess", &LTNTestHooks::crashWebProcess);
    addAction("resetCount", &LTNTestHooks::resetCount);
}

void LTNTestHooks::log(const CommandPtr& command) {
    logLine(command->stringArgument(0));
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
    void* view = webView();
    MainLoop::postAfter(50, [view] {
        if (view) webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(view));
    });
}

void LTNTestHooks::resetCount(const CommandPtr& command) { sendOk(command, resets_); }

}  // namespace ltn
