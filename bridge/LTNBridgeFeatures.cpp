/*
 * Takes a page's announcement of what it understands, passes it to the command delegate as one set
 * of flags, and answers with the byte store's address when the page can use it. Two further
 * actions are turned into notifications and send no result. A reset withdraws the flags and
 * empties the byte store.
 */
#include "LTNBridgeFeatures.hpp"

#include "LTNByteStore.hpp"
#include "LTNNotificationNames.hpp"
#include "LTNPluginHost.hpp"

namespace ltn {

namespace {
// A missing name and a non-boolean value both count as false, so 1 or "true" does not switch a
// feature on.
bool said(const Value& features, const char* name) {
    auto it = features.find(name);
    return it != features.end() && it->is_boolean() && it->get<bool>();
}
}  // namespace

LTNBridgeFeatures::LTNBridgeFeatures(LTNWebViewEngineProtocol* engine) : LTNPlugin(engine) {
    addAction("announce", &LTNBridgeFeatures::announce);
    addAction("screenshotWait", &LTNBridgeFeatures::screenshotWait);
    addAction("screenshotReady", &LTNBridgeFeatures::screenshotReady);
}

void LTNBridgeFeatures::screenshotWait(const CommandPtr&) {
    NotificationCenter::shared().post(LTNScreenshotWaitNotification, this);
}

void LTNBridgeFeatures::screenshotReady(const CommandPtr&) {
    NotificationCenter::shared().post(LTNScreenshotReadyNotification, this);
}

void LTNBridgeFeatures::announce(const CommandPtr& command) {
    const Value* features = command->argumentPtr(0);
    if (!features || !features->is_object()) return sendError(command, "announce expects an object of features");
    LTNPageFeatures understood;
    understood.slicedResults = said(*features, "slicedResults");
    understood.byteReferences = said(*features, "byteReferences");
    understood.resultsReturnNothing = said(*features, "resultsReturnNothing");
    understood.resultArrays = said(*features, "resultArrays");
    // A complete set is handed over each time: a name left out of a second announce is passed as
    // false.
    if (auto* delegate = commandDelegate()) delegate->setPageFeatures(understood);
    // Where bytes are sent ahead and fetched from, for a page side that takes them.
    Value answer = Value::object();
    // If any of these conditions fails, the page still gets an OK result, but with an empty
    // object.
    if (LTNPluginHost* host = viewController(); host && understood.byteReferences && host->byteStore().enabled())
        answer["byteReferences"] = host->byteStore().baseURL();
    sendOk(command, std::move(answer));
}

void LTNBridgeFeatures::onReset() {
    if (auto* delegate = commandDelegate()) delegate->setPageFeatures({});
    // What the last page did not fetch is nobody's now.
    if (auto* host = viewController()) host->byteStore().clear();
}

}  // namespace ltn
