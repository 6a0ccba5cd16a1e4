#pragma once
// With "suppresseslongpressgesture" true, long presses on the web content do
// nothing: a long-press gesture takes them in the capture phase (0.45 s, or
// 0.15 s with "suppresses3dtouchgesture") and the context menu is refused.
#include "bridge/LTNPlugin.hpp"
#include "platform/SignalScope.hpp"

typedef struct _GtkGesture GtkGesture;

namespace ltn {

class LTNGestureHandler : public LTNPlugin {
    LTN_PLUGIN_CLASS(LTNGestureHandler)

public:
    explicit LTNGestureHandler(LTNWebViewEngineProtocol* engine);
    ~LTNGestureHandler() override;

    void pluginInitialize() override;
    void applyLongPressFix();

    // The press time in seconds, from the two preferences; 0 for none.
    static double longPressSeconds(bool suppressLongPress, bool suppress3DTouch);
    bool installed() const { return lpgr_ != nullptr; }

private:
    GtkGesture* lpgr_ = nullptr;  // owned by the web view
    SignalScope signals_;  // on the web view, which may outlive this plugin
};

}  // namespace ltn
