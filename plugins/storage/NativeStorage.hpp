#pragma once
// Typed values under string keys for pages, kept in the application's user
// defaults store or, after initWithSuiteName, in a named suite. Every write
// answers success only once it is on disk. The host's own keys live in a
// store of their own that no action here reaches.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/LTNPlugin.hpp"
#include "platform/WorkerPool.hpp"

namespace ltn {

class UserDefaults;

class NativeStorage : public LTNPlugin {
    LTN_PLUGIN_CLASS(NativeStorage)

public:
    explicit NativeStorage(LTNWebViewEngineProtocol* engine);
    ~NativeStorage() override;
    void pluginInitialize() override;

    void initWithSuiteName(const CommandPtr& command);
    void putBoolean(const CommandPtr& command);
    void getBoolean(const CommandPtr& command);
    void putInt(const CommandPtr& command);
    void getInt(const CommandPtr& command);
    void putDouble(const CommandPtr& command);
    void getDouble(const CommandPtr& command);
    void putString(const CommandPtr& command);
    void getString(const CommandPtr& command);
    void setItem(const CommandPtr& command);
    void getItem(const CommandPtr& command);
    void remove(const CommandPtr& command);
    void clear(const CommandPtr& command);
    void keys(const CommandPtr& command);

    // How a stored value reads as text: strings as they are, numbers in
    // their shortest decimal form, booleans as 1/0; nothing for the rest.
    static std::optional<std::string> stringForm(const Value& value);

private:
    using StoreWork = std::function<void(UserDefaults&)>;
    // Runs `work` in the background on the store selected when the command
    // arrived; a command that arrives before any store answers `noStore`.
    void withStore(const CommandPtr& command, StoreWork work, const LTNPluginResult& noStore);
    // Shared shape of putBoolean/putInt/putDouble/putString.
    // `convert` turns the page's value into the value to store.
    void put(const CommandPtr& command, std::function<Value(const Value&)> convert);
    // Shared shape of getBoolean/getInt/getDouble/getString. `answer` turns
    // the stored value (nothing when the key or the store is missing) into
    // the result.
    using ReadAnswer = std::function<LTNPluginResult(const std::optional<Value>&)>;
    void get(const CommandPtr& command, ReadAnswer answer);
    // The answer for `key`'s value: from the read cache at once when it can,
    // else in the background (a missing store reads as nothing). `key` lives
    // in the command's arguments.
    void read(const CommandPtr& command, const std::string& key, ReadAnswer answer);

    // The store, when a read of `key` can be answered from its read cache
    // right away: no write of this plugin is still on its way.
    std::shared_ptr<UserDefaults> storeForCachedRead() const;
    // Counts a write from the moment it is sent to the background until it ended.
    void write(const CommandPtr& command, StoreWork work, const LTNPluginResult& noStore);

    mutable std::mutex mutex_;
    std::shared_ptr<UserDefaults> store_;  // the standard store or the suite
    std::shared_ptr<std::atomic<int>> writesInFlight_ = std::make_shared<std::atomic<int>>(0);
    // Store work runs in the order the commands came: a read sent after a
    // write sees it.
    SerialQueue storeQueue_;
};

}  // namespace ltn
