/*
 * Keeps the last connection type in connectionType_ and sends it to the page's latest callback, on
 * request and whenever a provider change alters it. Initialisation must come first, because it
 * makes sure there is a provider before anything reads from it. Pausing and resuming only stop and
 * restart the provider's change reports.
 */
#include "LTNConnection.hpp"

#include "SystemConnectionProvider.hpp"
#include "bridge/LTNNotificationNames.hpp"

namespace ltn {

LTNConnection::LTNConnection(LTNWebViewEngineProtocol* engine) : LTNConnection(engine, nullptr) {}

LTNConnection::LTNConnection(LTNWebViewEngineProtocol* engine, std::unique_ptr<ConnectionProvider> provider)
    : LTNPlugin(engine), provider_(std::move(provider)) {
    addAction("getConnectionInfo", &LTNConnection::getConnectionInfo);
}

LTNConnection::~LTNConnection() {
    // The change handler captures this, so it must be dropped even if dispose() did not run.
    if (provider_) provider_->stop();
}

void LTNConnection::pluginInitialize() {
    if (!provider_) provider_ = std::make_unique<SystemConnectionProvider>();
    // Sets the baseline that later changes are compared with; nothing is sent yet.
    connectionType_ = currentConnectionType();
    startWatching();
    auto& center = NotificationCenter::shared();
    pauseSubscription_ =
        center.addObserver(LTNAppDidEnterBackgroundNotification, nullptr, [this](const Notification&) { onPause(); });
    resumeSubscription_ =
        center.addObserver(LTNAppWillEnterForegroundNotification, nullptr, [this](const Notification&) { onResume(); });
}

void LTNConnection::dispose() {
    // Cancelled before the provider stops, so that a return to the foreground cannot start
    // watching again.
    pauseSubscription_.cancel();
    resumeSubscription_.cancel();
    if (provider_) provider_->stop();
    callbackId_.reset();
    LTNPlugin::dispose();
}

// A new page has none of the old page's callbacks.
void LTNConnection::onReset() { callbackId_.reset(); }

void LTNConnection::getConnectionInfo(const CommandPtr& command) {
    callbackId_ = command->callbackId();
    // Sends the stored type without asking the provider, so while paused this is the type from
    // before the pause.
    sendConnectionType();
}

std::string LTNConnection::currentConnectionType() const {
    return connectionTypeFor(provider_->flags(), provider_->radioTechnology());
}

void LTNConnection::updateConnectionType() {
    std::string type = currentConnectionType();
    if (type == connectionType_) return;
    connectionType_ = std::move(type);
    sendConnectionType();
}

void LTNConnection::sendConnectionType() const {
    auto* delegate = commandDelegate();
    if (!delegate) return;
    LTNPluginResult result = LTNPluginResult::messageAsString(LTNCommandStatus::Ok, connectionType_);
    // Keeps the callback open, since later changes reuse the same id.
    result.setKeepCallbackAsBool(true);
    delegate->sendPluginResult(std::move(result), callbackId_);
}

void LTNConnection::startWatching() {
    provider_->start([this] { updateConnectionType(); });
}

void LTNConnection::onPause() { provider_->stop(); }

void LTNConnection::onResume() {
    // Watching starts before the type is read again, so no change can fall between the two.
    startWatching();
    updateConnectionType();
}

}  // namespace ltn
