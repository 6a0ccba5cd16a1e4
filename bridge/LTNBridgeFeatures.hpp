#pragma once
// Where a page side says what it understands beyond the plain result
// contract: lanthorn.exec(null, null, "LanthornBridge", "announce",
// [{slicedResults: true, byteReferences: true}]). The host registers it for every application; no
// config.xml entry is needed. Each new page starts with the plain contract.
#include "LTNPlugin.hpp"

namespace ltn {

inline constexpr const char* kBridgeServiceName = "LanthornBridge";

class LTNBridgeFeatures : public LTNPlugin {
    LTN_PLUGIN_CLASS(LTNBridgeFeatures)

public:
    explicit LTNBridgeFeatures(LTNWebViewEngineProtocol* engine);

    // arguments: [{"slicedResults": true, "byteReferences": true}]; unknown
    // names are ignored.
    void announce(const CommandPtr& command);
    // lanthorn.waitForScreenshot() / screenshotReady(): posted for the shell,
    // which acts on them only with --screenshot. No answer.
    void screenshotWait(const CommandPtr& command);
    void screenshotReady(const CommandPtr& command);
    void onReset() override;
};

}  // namespace ltn
