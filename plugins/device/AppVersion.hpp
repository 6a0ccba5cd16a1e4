#pragma once
// The application's name, identifier, version and build, from its bundle
// keys (Info.plist, or config.xml's widget element). A missing key answers null.
#include "bridge/LTNPlugin.hpp"

namespace ltn {

class AppVersion : public LTNPlugin {
    LTN_PLUGIN_CLASS(AppVersion)

public:
    explicit AppVersion(LTNWebViewEngineProtocol* engine);

    void getAppName(const CommandPtr& command);
    void getPackageName(const CommandPtr& command);
    void getVersionNumber(const CommandPtr& command);
    void getVersionCode(const CommandPtr& command);

private:
    // The bundle key's text; null when missing or empty.
    Value infoValue(const char* key) const;
};

}  // namespace ltn
