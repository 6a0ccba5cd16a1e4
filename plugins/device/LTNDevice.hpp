#pragma once
// Tells pages what they run on: {"manufacturer", "model", "platform",
// "version", "uuid", "lanthorn", "isVirtual"}. "uuid" identifies this
// installation; it is kept under "LTNUUID" in the host's defaults store.
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "bridge/LTNPlugin.hpp"

namespace ltn {

class UserDefaults;

class LTNDevice : public LTNPlugin {
    LTN_PLUGIN_CLASS(LTNDevice)

public:
    static constexpr const char* kUuidKey = "LTNUUID";

    explicit LTNDevice(LTNWebViewEngineProtocol* engine);
    ~LTNDevice() override;
    void pluginInitialize() override;

    void getDeviceInfo(const CommandPtr& command);

    Value deviceProperties();
    // The stored identifier, or a new random one stored now.
    Value uniqueAppInstanceIdentifier();
    static std::string lanthornVersion();

    // Where the system files are read from ("/" unless a test says otherwise).
    void setSystemRoot(std::filesystem::path root) { systemRoot_ = std::move(root); }

private:
    std::filesystem::path systemRoot_ = "/";
    std::unique_ptr<UserDefaults> hostStore_;
    std::mutex identifierMutex_;  // one identifier even for simultaneous first calls
};

}  // namespace ltn
