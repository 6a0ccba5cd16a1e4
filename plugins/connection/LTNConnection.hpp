#pragma once
// Tells pages what kind of network connection the machine has: "none",
// "wifi", "2g", "3g", "4g", "cellular" or "unknown". getConnectionInfo
// answers at once and keeps its callback; each later change of the type
// goes to the latest such callback only. Watching stops while the
// application is in the background; a change made meanwhile is sent once
// on its return.
#include <memory>
#include <optional>
#include <string>

#include "ConnectionProvider.hpp"
#include "bridge/LTNPlugin.hpp"

namespace ltn {

class LTNConnection : public LTNPlugin {
    LTN_PLUGIN_CLASS(LTNConnection)

public:
    explicit LTNConnection(LTNWebViewEngineProtocol* engine);
    // With its source of network state given; otherwise pluginInitialize
    // takes the system's.
    LTNConnection(LTNWebViewEngineProtocol* engine, std::unique_ptr<ConnectionProvider> provider);
    ~LTNConnection() override;

    void pluginInitialize() override;
    void dispose() override;
    void onReset() override;

    void getConnectionInfo(const CommandPtr& command);

    // The type last worked out (or sent).
    const std::string& connectionType() const { return connectionType_; }

private:
    std::string currentConnectionType() const;
    // Works the type out again and sends it when it changed.
    void updateConnectionType();
    void sendConnectionType() const;
    void startWatching();
    void onPause();
    void onResume();

    std::unique_ptr<ConnectionProvider> provider_;
    std::optional<std::string> callbackId_;
    std::string connectionType_ = "none";
    Subscription pauseSubscription_;
    Subscription resumeSubscription_;
};

}  // namespace ltn
