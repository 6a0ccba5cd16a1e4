#include "LTNBridgeFeatures.hpp"

namespace ltn {

namespace {
bool said(const Value& features, const char* name) {
    auto it = features.find(name);
    return it != features.end() && it->is_boolean() && it->get<bool>();
}
}  // namespace

LTNBridgeFeatures::LTNBridgeFeatures(LTNWebViewEngineProtocol* engine) : LTNPlugin(engine) {
    addAction("announce", &LTNBridgeFeatures::announce);
}

void LTNBridgeFeatures::announce(const CommandPtr& command) {
    const Value* features = command->argumentPtr(0);
    if (!features || !features->is_object()) return sendError(command, "announce expects an object of features");
    LTNPageFeatures understood;
    understood.slicedResults = said(*features, "slicedResults");
    if (auto* delegate = commandDelegate()) delegate->setPageFeatures(understood);
    sendOk(command);
}

void LTNBridgeFeatures::onReset() {
    if (auto* delegate = commandDelegate()) delegate->setPageFeatures({});
}

}  // namespace ltn
