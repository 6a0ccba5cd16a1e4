#pragma once
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "LTNByteStore.hpp"
#include "LTNCommandDelegate.hpp"
#include "LTNResultScripts.hpp"
#include "platform/LifeToken.hpp"

namespace ltn {

class AppBundle;
class LTNBridgeTrace;
class LTNPluginHost;
class LTNCommandQueue;

class LTNCommandDelegateImpl : public LTNCommandDelegate {
public:
    static constexpr std::size_t kMaxCallbackIdLength = 100;

    explicit LTNCommandDelegateImpl(LTNPluginHost& host);
    ~LTNCommandDelegateImpl() override;
    // The queue that runs command batches the page returns; set once, before use.
    void attachCommandQueue(LTNCommandQueue& commandQueue) { commandQueue_ = &commandQueue; }
    // Told of every result as it leaves (--trace-bridge); set before the first command.
    void setTrace(LTNBridgeTrace* trace) { trace_ = trace; }

    std::optional<std::string> pathForResource(std::string_view path) const override;
    std::shared_ptr<LTNPlugin> getCommandInstance(std::string_view pluginName) override;
    void sendPluginResult(const LTNPluginResult& result, const std::optional<std::string>& callbackId) override;
    void sendPluginResult(LTNPluginResult&& result, const std::optional<std::string>& callbackId) override;
    void evalJs(const std::string& js, bool scheduledOnRunLoop = true) override;
    void runInBackground(Task task) override;
    const LTNSettings& settings() const override;
    UrlTransformer urlTransformer() const override;
    void setUrlTransformer(UrlTransformer transformer) override;
    LTNPageFeatures pageFeatures() const override;
    void setPageFeatures(LTNPageFeatures features) override;

    // A file of the web folder `webFolder` (relative to the bundle).
    static std::optional<std::string> pathForResourceIn(const AppBundle& bundle, const std::string& webFolder,
                                                        std::string_view path);
    static bool isValidCallbackId(const std::optional<std::string>& callbackId);
    // Runs the queue with every result of the pass deferred to later turns.
    void flushCommandQueueWithDelayedJs();

    // After this, results and scripts are dropped (the controller is going).
    void dispose();

    // What results refer to when the page side takes bytes by reference.
    LTNByteStore& byteStore() { return byteStore_; }

    // Picks immediate or scheduled evaluation; any thread.
    void evalJsHelper(std::string js, bool resultScript = false);
    // Evaluates now, or after a sliced result still on its way; main thread.
    void evalJsHelper2(const std::string& js, bool resultScript = false);
    // The slices of one result, evaluated one after another; any thread.
    void evalSlicesHelper(LTNResultScripts slices);

    static std::string wrappedScript(const std::string& js);

private:
    // Inside a queue pass on the main thread, unless results are being delayed.
    bool evaluatesAtOnce() const;
    void evalSlices(LTNResultScripts slices);
    void evaluateNextPaced();
    void evaluate(const std::string& js, bool paced, bool wantsResult = true);
    // Whether a result for `callbackId` goes to the page at all (logs a malformed id).
    bool acceptsResultFor(const std::optional<std::string>& callbackId) const;
    void deliver(const LTNPluginResult& result, const std::string& callbackId);
    // Delivers with its large bytes kept in the byte store and referred to.
    void deliverReferring(LTNPluginResult&& result, const std::string& callbackId);
    bool refersToBytes(const LTNPluginResult& result) const;
    // Frees unread entries of the byte store once they expire; any thread.
    void watchByteStore();

    LTNPluginHost* host_;
    LTNCommandQueue* commandQueue_ = nullptr;
    LTNBridgeTrace* trace_ = nullptr;
    bool delayResponses_ = false;  // main thread only
    // Scripts waiting behind a sliced result; main thread only.
    std::deque<LTNResultScripts> paced_;
    bool pacing_ = false;
    std::atomic<bool> disposed_{false};
    std::atomic<bool> slicedResults_{false};
    std::atomic<bool> byteReferences_{false};
    std::atomic<bool> resultsReturnNothing_{false};
    std::atomic<bool> resultArrays_{false};
    std::atomic<int> scheduled_{0};  // scripts posted to the main loop, not yet handed on
    LTNByteStore byteStore_;
    std::atomic<bool> expiryArmed_{false};
    std::uint32_t expiryTimer_ = 0;  // main thread only
    mutable std::mutex transformerMutex_;
    UrlTransformer urlTransformer_;
    // Lets scheduled evaluations notice that the delegate is gone.
    LifeToken<LTNCommandDelegateImpl> life_;
};

}  // namespace ltn
