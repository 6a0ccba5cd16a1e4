#pragma once
// What every web view engine offers the host. Engines are plugins too; the
// controller creates them by class name with a frame.
#include <functional>
#include <optional>
#include <string>

#include "LTNGeometry.hpp"
#include "platform/NativeView.hpp"
#include "platform/Value.hpp"

namespace ltn {

struct LTNURLRequest {
    std::string url;
    double timeoutSeconds = 20;
};

// Only string results matter to the bridge; other results and errors are
// reported as such.
struct LTNScriptResult {
    enum class Kind { String, Other, Error } kind = Kind::Other;
    std::string text;  // the string, or the error description
};
using LTNScriptCompletion = std::function<void(const LTNScriptResult&)>;

class LTNWebViewEngineProtocol {
public:
    virtual ~LTNWebViewEngineProtocol() = default;

    virtual void loadRequest(const LTNURLRequest& request) = 0;
    virtual void loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL) = 0;
    // Main thread; the completion runs in a later turn, never inside the call.
    virtual void evaluateJavaScript(const std::string& script, LTNScriptCompletion completion) = 0;
    virtual std::string URL() const = 0;
    virtual bool canLoadRequest(const LTNURLRequest& request) const = 0;
    virtual void updateWithInfo(const Value& info) = 0;
    // The toolkit's widget; identifies the web view as the sender of page
    // notifications.
    virtual NativeView* engineWebView() const = 0;
};

}  // namespace ltn
