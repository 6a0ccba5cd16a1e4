/*
 * Answers getDeviceInfo with facts about the machine, the framework's version and an identifier
 * for this installation. pluginInitialize() gets the store that holds the identifier; each request
 * then collects the properties in the background, and the first one creates the identifier if the
 * store has none.
 */
#include "LTNDevice.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>

#include "DeviceFacts.hpp"
#include "bridge/LTNVersion.hpp"
#include "bridge/LTNPluginHost.hpp"
#include "platform/AppPaths.hpp"
#include "platform/Format.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"

namespace ltn {

LTNDevice::LTNDevice(LTNWebViewEngineProtocol* engine) : LTNPlugin(engine) {
    addAction("getDeviceInfo", &LTNDevice::getDeviceInfo);
}

LTNDevice::~LTNDevice() = default;

void LTNDevice::pluginInitialize() {
    // Without a view controller there is no store, and each request gets a new identifier.
    if (viewController()) hostStore_ = UserDefaults::host(viewController()->appPaths());
}

std::string LTNDevice::lanthornVersion() { return fmt("%d.%d.%d", kVersionMajor, kVersionMinor, kVersionPatch); }

Value LTNDevice::uniqueAppInstanceIdentifier() {
    // Held from the lookup to the write, so that two first requests at once cannot return
    // different identifiers.
    std::lock_guard lock(identifierMutex_);
    if (hostStore_) {
        if (auto stored = hostStore_->get(kUuidKey); stored && stored->is_string()) return *stored;
    }
    // Linux has no vendor identifier; a random one per installation keeps
    // this application from being linked with others on the machine.
    gchar* random = g_uuid_string_random();
    std::string uuid(random);
    g_free(random);
    std::transform(uuid.begin(), uuid.end(), uuid.begin(), [](unsigned char c) { return std::toupper(c); });
    // A failed write is only logged: the page still gets this identifier, but the next request
    // makes another.
    if (!hostStore_ || !hostStore_->set(kUuidKey, uuid)) logf("Failed to store %@", kUuidKey);
    return uuid;
}

Value LTNDevice::deviceProperties() {
    const DeviceFacts facts = readDeviceFacts(systemRoot_, unameMachine());
    return Value{
        {"manufacturer", facts.manufacturer},
        {"model", facts.model},
        {"platform", "Linux"},
        {"version", facts.version},
        {"uuid", uniqueAppInstanceIdentifier()},
        {"lanthorn", lanthornVersion()},
        {"isVirtual", facts.isVirtual},
    };
}

void LTNDevice::getDeviceInfo(const CommandPtr& command) {
    // File reads and, the first time, a synced write: off the main thread.
    runInBackground(command, [this, command] {
        sendResult(LTNPluginResult::messageAsDictionary(LTNCommandStatus::Ok, deviceProperties()), command);
    });
}

}  // namespace ltn
