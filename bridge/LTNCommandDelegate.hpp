#pragma once
// What plugins call to answer the page, evaluate scripts, leave the main
// thread, find other plugins and read preferences.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "LTNPluginResult.hpp"

namespace ltn {

class LTNPlugin;
class LTNSettings;

using Task = std::function<void()>;
using UrlTransformer = std::function<std::string(const std::string&)>;

// What a page side has said it understands beyond the plain contract (one
// "nativeCallback" script per result, bytes as Base64 objects). Nothing until
// it says so, and nothing again on each new page until it says so again.
struct LTNPageFeatures {
    bool slicedResults = false;   // nativeCallbackPart / nativeCallbackJoined
    bool byteReferences = false;  // large bytes as references it fetches (LTNByteStore)
    // Its nativeCallback returns nothing (commands from callbacks are
    // posted), so the host need not wait for what a result script returns.
    bool resultsReturnNothing = false;
    bool resultArrays = false;  // lanthorn.nativeResult([id, status, message, keep])
    friend bool operator==(const LTNPageFeatures&, const LTNPageFeatures&) = default;
};

class LTNCommandDelegate {
public:
    virtual ~LTNCommandDelegate() = default;

    // A file of the web folder ("css/app.css" → <bundle>/www/css/app.css).
    virtual std::optional<std::string> pathForResource(std::string_view path) const = 0;
    // The plugin registered for a service name, created on first use.
    virtual std::shared_ptr<LTNPlugin> getCommandInstance(std::string_view pluginName) = 0;
    // Any thread. A result handed over whole gives up its bytes without a copy.
    virtual void sendPluginResult(const LTNPluginResult& result, const std::optional<std::string>& callbackId) = 0;
    virtual void sendPluginResult(LTNPluginResult&& result, const std::optional<std::string>& callbackId) {
        sendPluginResult(static_cast<const LTNPluginResult&>(result), callbackId);
    }
    // Any thread when scheduled; the main thread otherwise.
    virtual void evalJs(const std::string& js, bool scheduledOnRunLoop = true) = 0;
    virtual void runInBackground(Task task) = 0;
    virtual const LTNSettings& settings() const = 0;
    virtual UrlTransformer urlTransformer() const = 0;
    virtual void setUrlTransformer(UrlTransformer transformer) = 0;
    // Any thread.
    virtual LTNPageFeatures pageFeatures() const = 0;
    virtual void setPageFeatures(LTNPageFeatures features) = 0;
};

}  // namespace ltn
