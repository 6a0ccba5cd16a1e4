/*
 * Connects a plugin to its host: notifications become virtual hooks, page commands run through a
 * table of named actions, and results go back through the command delegate under the command's
 * callback id. The host and delegate pointers start null, are set by setters and are cleared by
 * dispose(), so the methods that use them check for null first. Background work goes through
 * guarded(), which keeps the plugin alive and turns exceptions into error answers.
 */
#include "LTNPlugin.hpp"

#include <filesystem>

#include <glib.h>

#include "LTNNotificationNames.hpp"
#include "LTNPluginHost.hpp"
#include "LTNWebViewEngineProtocol.hpp"
#include "platform/AppBundle.hpp"
#include "platform/Log.hpp"
#include "platform/WholeFile.hpp"
#include "platform/WorkerPool.hpp"

namespace ltn {

// The observers capture a bare this, so they must not outlive the plugin. Their handles sit in
// subscriptions_, the last member, which is destroyed before the action table.
LTNPlugin::LTNPlugin(LTNWebViewEngineProtocol* engine) : webViewEngine_(engine) {
    auto& center = NotificationCenter::shared();
    subscriptions_.push_back(center.addObserver(LTNPluginResetNotification, nullptr, [this](const Notification& n) {
        // Only navigations of this plugin's own web view reset it.
        if (n.sender && n.sender == webView()) onReset();
    }));
    subscriptions_.push_back(center.addObserver(LTNPluginHandleOpenURLNotification, nullptr,
                                                [this](const Notification& n) { handleOpenURL(n); }));
    subscriptions_.push_back(center.addObserver(LTNPluginHandleOpenURLWithAppSourceAndAnnotationNotification, nullptr,
                                                [this](const Notification& n) {
                                                    handleOpenURLWithApplicationSourceAndAnnotation(n);
                                                }));
    subscriptions_.push_back(
        center.addObserver(LTNAppWillTerminateNotification, nullptr, [this](const Notification&) { onAppTerminate(); }));
    subscriptions_.push_back(center.addObserver(LTNAppDidReceiveMemoryWarningNotification, nullptr,
                                                [this](const Notification&) { onMemoryWarning(); }));
}

LTNPlugin::~LTNPlugin() = default;

// Background work may finish after this; its sendResult() then finds no delegate and drops the
// answer. The delegate is atomic because such work reads it from another thread.
void LTNPlugin::dispose() {
    viewController_ = nullptr;
    commandDelegate_.store(nullptr);
}

NativeView* LTNPlugin::webView() const { return webViewEngine_ ? webViewEngine_->engineWebView() : nullptr; }

bool LTNPlugin::hasAction(std::string_view name) const { return actions_.find(name) != actions_.end(); }

bool LTNPlugin::callAction(const std::string& name, const CommandPtr& command) {
    auto it = actions_.find(name);
    if (it == actions_.end()) return false;
    it->second(command);
    return true;
}

std::vector<std::string> LTNPlugin::actionNames() const {
    std::vector<std::string> names;
    for (const auto& [name, action] : actions_) names.push_back(name);
    return names;
}

std::optional<std::string> LTNPlugin::pluginLocalizedString(const std::string& key) const {
    if (!viewController_) return std::nullopt;
    const std::filesystem::path folder = viewController_->bundle().root() / (std::string(className()) + ".bundle");
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return std::nullopt;
    // GLib lists the user's languages from most to least preferred. With de_DE before de,
    // strings.de_DE.json is tried first, then strings.de.json; a file that cannot be read or holds
    // no JSON object passes the turn to the next language.
    for (const gchar* const* lang = g_get_language_names(); *lang; ++lang) {
        const auto read = readWholeFile(folder / (std::string("strings.") + *lang + ".json"));
        if (!read.contents) continue;
        auto parsed = parseJson(*read.contents);
        if (parsed.value && parsed.value->is_object()) {
            if (auto it = parsed.value->find(key); it != parsed.value->end() && it->is_string())
                return it->get<std::string>();
            // The first usable file decides: a key it lacks is not looked up in less preferred
            // languages.
            return key;
        }
    }
    return key;
}

std::optional<std::string> LTNPlugin::pluginImageResource(const std::string& name) const {
    if (!viewController_) return std::nullopt;
    auto path = viewController_->bundle().pathForResource(name + ".png", std::string(className()) + ".bundle");
    if (!path) return std::nullopt;
    return path->string();
}

// Loads the delegate once, so the check and the call use the same pointer even if dispose() clears
// the member in between.
void LTNPlugin::sendResult(const LTNPluginResult& result, const CommandPtr& command) const {
    if (auto* delegate = commandDelegate(); delegate && command) delegate->sendPluginResult(result, command->callbackId());
}

void LTNPlugin::sendResult(LTNPluginResult&& result, const CommandPtr& command) const {
    if (auto* delegate = commandDelegate(); delegate && command)
        delegate->sendPluginResult(std::move(result), command->callbackId());
}

void LTNPlugin::sendOk(const CommandPtr& command, Value message) const {
    sendResult(LTNPluginResult(LTNCommandStatus::Ok, std::move(message)), command);
}

void LTNPlugin::sendError(const CommandPtr& command, const std::string& message) const {
    sendResult(LTNPluginResult::messageAsString(LTNCommandStatus::Error, message), command);
}

std::function<void()> LTNPlugin::guarded(std::shared_ptr<LTNPlugin> self, CommandPtr command,
                                         std::function<void()> work) {
    // Exceptions stop here because this closure still knows which command to answer. Holding self
    // keeps the plugin alive until the closure is destroyed.
    return [self = std::move(self), command = std::move(command), work = std::move(work)] {
        try {
            work();
        } catch (const std::exception& e) {
            logf("ERROR: background work of Plugin '%@' failed: %@", self->className(), e.what());
            self->sendError(command, e.what());
        } catch (...) {
            logf("ERROR: background work of Plugin '%@' failed", self->className());
            self->sendError(command, "unknown error");
        }
    };
}

void LTNPlugin::runInBackground(const CommandPtr& command, std::function<void()> work) {
    auto* delegate = commandDelegate();
    // Without a delegate the work is dropped and the command gets no answer.
    if (!delegate) return;
    // shared_from_this() throws unless a shared_ptr owns the plugin, as it does for those made
    // through LTNPluginFactory's add().
    delegate->runInBackground(guarded(shared_from_this(), command, std::move(work)));
}

void LTNPlugin::runInBackground(const CommandPtr& command, std::function<void()> work, SerialQueue& queue) {
    // The delegate only serves as a check that the plugin is still attached; the work itself goes
    // to the queue.
    if (!commandDelegate()) return;
    queue.submit(guarded(shared_from_this(), command, std::move(work)));
}

}  // namespace ltn
