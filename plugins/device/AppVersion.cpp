/*
 * Answers a page's questions about the application from the bundle's info dictionary. Each action
 * reads its key through infoValue(), which turns a missing, empty or unusable entry into null, and
 * sends what it got with sendOk(), so even null is a successful answer. The name and the version
 * number try a second key first.
 */
#include "AppVersion.hpp"

#include "bridge/LTNPluginHost.hpp"
#include "platform/AppBundle.hpp"
#include "platform/Log.hpp"

namespace ltn {

namespace {
constexpr const char* kShortVersionMissing = "CFBundleShortVersionString was nil, attempting CFBundleVersion";
constexpr const char* kVersionMissing = "CFBundleVersion was also nil, giving up";
}  // namespace

AppVersion::AppVersion(LTNWebViewEngineProtocol* engine) : LTNPlugin(engine) {
    addAction("getAppName", &AppVersion::getAppName);
    addAction("getPackageName", &AppVersion::getPackageName);
    addAction("getVersionNumber", &AppVersion::getVersionNumber);
    addAction("getVersionCode", &AppVersion::getVersionCode);
}

Value AppVersion::infoValue(const char* key) const {
    if (!viewController()) return nullptr;
    const Value& info = viewController()->bundle().infoDictionary();
    auto it = info.find(key);
    if (it == info.end()) return nullptr;
    // A property list may hold a version as a number.
    if (it->is_number()) return describe(*it);
    // Empty text counts as missing, so that the callers' second key gets its turn.
    if (!it->is_string() || it->get_ref<const std::string&>().empty()) return nullptr;
    return *it;
}

void AppVersion::getAppName(const CommandPtr& command) {
    Value name = infoValue("CFBundleDisplayName");
    if (name.is_null()) name = infoValue("CFBundleName");
    sendOk(command, std::move(name));
}

void AppVersion::getPackageName(const CommandPtr& command) { sendOk(command, infoValue("CFBundleIdentifier")); }

void AppVersion::getVersionNumber(const CommandPtr& command) {
    Value version = infoValue("CFBundleShortVersionString");
    // Only this action logs what is missing; with neither key present the page gets null after
    // both lines.
    if (version.is_null()) {
        logLine(kShortVersionMissing);
        version = infoValue("CFBundleVersion");
        if (version.is_null()) logLine(kVersionMissing);
    }
    sendOk(command, std::move(version));
}

void AppVersion::getVersionCode(const CommandPtr& command) { sendOk(command, infoValue("CFBundleVersion")); }

}  // namespace ltn
