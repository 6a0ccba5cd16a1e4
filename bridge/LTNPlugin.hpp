#pragma once
// Base of every native service. Page commands reach a plugin only through
// its action table; nothing else on it is callable from a page.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "LTNCommandDelegate.hpp"
#include "LTNInvokedUrlCommand.hpp"
#include "LTNNavigation.hpp"
#include "platform/NativeView.hpp"
#include "platform/NotificationCenter.hpp"

// Names a plugin class once: the registry, the generated registration and
// className() all take this spelling. Put it first in the class body.
#define LTN_PLUGIN_CLASS(Name)                                                                         \
public:                                                                                                \
    static constexpr std::string_view kClassName = #Name;                                              \
    std::string_view className() const override {                                                      \
        static_assert(std::is_same_v<decltype(this), const Name*>, "LTN_PLUGIN_CLASS names another class"); \
        return kClassName;                                                                             \
    }                                                                                                  \
                                                                                                       \
private:

namespace ltn {

class LTNPluginHost;
class LTNWebViewEngineProtocol;
class LTNSchemeTask;
class SerialQueue;

class LTNPlugin : public std::enable_shared_from_this<LTNPlugin> {
public:
    explicit LTNPlugin(LTNWebViewEngineProtocol* engine);
    virtual ~LTNPlugin();
    LTNPlugin(const LTNPlugin&) = delete;
    LTNPlugin& operator=(const LTNPlugin&) = delete;

    // The class name the registry knows this plugin by.
    virtual std::string_view className() const = 0;

    virtual void pluginInitialize() {}
    virtual void dispose();
    virtual void onReset() {}
    virtual void onAppTerminate() {}
    virtual void onMemoryWarning() {}
    virtual void handleOpenURL(const Notification&) {}
    virtual void handleOpenURLWithApplicationSourceAndAnnotation(const Notification&) {}

    // Optional navigation hook: nothing means "does not decide".
    virtual std::optional<bool> shouldOverrideLoadWithRequest(const LTNNavigationRequest&, LTNNavigationType) {
        return std::nullopt;
    }
    // Optional, free of side effects: whether the page may show `url` in the
    // web view (used to check who sends bridge messages). Nothing means "no opinion".
    virtual std::optional<bool> navigationAllowed(const std::string& url) const {
        (void)url;
        return std::nullopt;
    }
    // Optional scheme hooks: true when the plugin takes the request over.
    virtual bool overrideSchemeTask(const std::shared_ptr<LTNSchemeTask>&) { return false; }
    virtual void stopSchemeTask(const std::shared_ptr<LTNSchemeTask>&) {}

    // Text for `key` from <bundle>/<ClassName>.bundle/strings.<lang>.json; the
    // key itself without an entry, nothing without such a folder.
    std::optional<std::string> pluginLocalizedString(const std::string& key) const;
    // Path of <bundle>/<ClassName>.bundle/<name>.png when it exists.
    std::optional<std::string> pluginImageResource(const std::string& name) const;

    bool hasAction(std::string_view name) const;
    // Runs an action; false when the table has none by that name.
    bool callAction(const std::string& name, const CommandPtr& command);
    std::vector<std::string> actionNames() const;

    LTNWebViewEngineProtocol* webViewEngine() const { return webViewEngine_; }
    // The host this plugin is registered with; null before registration and
    // after dispose.
    LTNPluginHost* viewController() const { return viewController_; }
    LTNCommandDelegate* commandDelegate() const { return commandDelegate_.load(); }
    NativeView* webView() const;

    void setViewController(LTNPluginHost* host) { viewController_ = host; }
    void setCommandDelegate(LTNCommandDelegate* delegate) { commandDelegate_.store(delegate); }

    std::atomic<bool> hasPendingOperation{false};

protected:
    using Action = std::function<void(const CommandPtr&)>;
    template <typename P>
    void addAction(std::string name, void (P::*method)(const CommandPtr&)) {
        actions_[std::move(name)] = [this, method](const CommandPtr& c) { (static_cast<P*>(this)->*method)(c); };
    }
    void addAction(std::string name, Action action) { actions_[std::move(name)] = std::move(action); }
    // Engines are plugins whose engine is themselves.
    void setWebViewEngine(LTNWebViewEngineProtocol* engine) { webViewEngine_ = engine; }

    // Answer helpers for actions; a result handed over whole gives up its bytes
    // without a copy.
    void sendResult(const LTNPluginResult& result, const CommandPtr& command) const;
    void sendResult(LTNPluginResult&& result, const CommandPtr& command) const;
    void sendOk(const CommandPtr& command, Value message = nullptr) const;
    void sendError(const CommandPtr& command, const std::string& message) const;

    // Runs `work` on the shared pool with this plugin kept alive; an exception
    // it throws answers `command` with an error.
    void runInBackground(const CommandPtr& command, std::function<void()> work);
    // The same, in order behind the work queued on `queue` before it.
    void runInBackground(const CommandPtr& command, std::function<void()> work, SerialQueue& queue);

private:
    // Background work behind a catch: a failure is logged and answered.
    static std::function<void()> guarded(std::shared_ptr<LTNPlugin> self, CommandPtr command,
                                         std::function<void()> work);

    LTNWebViewEngineProtocol* webViewEngine_;
    LTNPluginHost* viewController_ = nullptr;
    std::atomic<LTNCommandDelegate*> commandDelegate_{nullptr};
    std::map<std::string, Action, std::less<>> actions_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace ltn
