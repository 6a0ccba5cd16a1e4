/*
 * Answers page commands that store, read, list and remove values in one selected key-value store.
 * Each command checks its arguments at once, then queues the store work on a serial queue, where
 * the result is also sent. Writes are counted while they are pending; when none is, a read may
 * skip the queue and answer from the store's cache. The selected store is shared state behind a
 * mutex and is copied out per command, so switching suites does not disturb work already queued.
 * The put and get families differ only in the small conversion functions they pass on.
 */
#include "NativeStorage.hpp"

#include <charconv>
#include <cmath>

#include "bridge/LTNPluginHost.hpp"
#include "platform/AppPaths.hpp"
#include "platform/UserDefaults.hpp"

namespace ltn {

namespace {
namespace text {
constexpr const char* kReferenceNull = "Reference was null";
constexpr const char* kSuiteNull = "Reference or SuiteName was null";
constexpr const char* kSuiteInvalid = "Invalid SuiteName";
constexpr const char* kValueNull = "Value was null";
constexpr const char* kWriteFailed = "Write has failed";
constexpr const char* kRemoveFailed = "Remove has failed";
constexpr const char* kClearFailed = "Clear has failed";
}  // namespace text

// Integer error codes of the item actions.
constexpr std::int32_t kItemWriteFailed = 1;
constexpr std::int32_t kItemNotFound = 2;
constexpr std::int32_t kItemNullReference = 3;

using S = LTNCommandStatus;

LTNPluginResult errorText(const char* message) { return LTNPluginResult::messageAsString(S::Error, message); }
LTNPluginResult errorCode(std::int32_t code) { return LTNPluginResult::messageAsInt(S::Error, code); }

// The key is argument 0 when it is a string. Read in place: keys and values
// can be large, and actions run on the main thread.
const std::string* keyOf(const CommandPtr& command) { return command->stringArgumentPtr(0); }

// Only short keys are looked up in the read cache on the main thread.
constexpr std::size_t kCachedKeyBytes = 4096;
}  // namespace

NativeStorage::NativeStorage(LTNWebViewEngineProtocol* engine) : LTNPlugin(engine) {
    addAction("initWithSuiteName", &NativeStorage::initWithSuiteName);
    addAction("putBoolean", &NativeStorage::putBoolean);
    addAction("getBoolean", &NativeStorage::getBoolean);
    addAction("putInt", &NativeStorage::putInt);
    addAction("getInt", &NativeStorage::getInt);
    addAction("putDouble", &NativeStorage::putDouble);
    addAction("getDouble", &NativeStorage::getDouble);
    addAction("putString", &NativeStorage::putString);
    addAction("getString", &NativeStorage::getString);
    addAction("setItem", &NativeStorage::setItem);
    addAction("getItem", &NativeStorage::getItem);
    addAction("remove", &NativeStorage::remove);
    addAction("clear", &NativeStorage::clear);
    addAction("keys", &NativeStorage::keys);
}

NativeStorage::~NativeStorage() = default;

// Fills the store only when none is selected, so a suite chosen earlier is kept. Without a view
// controller it stays null and commands give their no-store answer.
void NativeStorage::pluginInitialize() {
    if (!viewController()) return;
    std::lock_guard lock(mutex_);
    if (!store_) store_ = UserDefaults::standard(viewController()->appPaths());
}

// Null, arrays, objects and binary have no text form. A stored true reads as "1", 0.5 as "0.5" and
// 2.0 as "2", since to_chars writes no trailing fraction. Non-finite values are spelled by hand.
std::optional<std::string> NativeStorage::stringForm(const Value& value) {
    switch (value.type()) {
    case Value::value_t::string: return value.get<std::string>();
    case Value::value_t::boolean: return std::string(value.get<bool>() ? "1" : "0");
    case Value::value_t::number_integer: return std::to_string(value.get<std::int64_t>());
    case Value::value_t::number_unsigned: return std::to_string(value.get<std::uint64_t>());
    case Value::value_t::number_float: {
        const double d = value.get<double>();
        if (std::isnan(d)) return std::string("nan");
        if (std::isinf(d)) return std::string(d > 0 ? "inf" : "-inf");
        char buffer[32];
        const auto res = std::to_chars(buffer, buffer + sizeof buffer, d);
        return std::string(buffer, res.ptr);
    }
    default: return std::nullopt;
    }
}

// The store is copied under the lock and the work holds that copy, so it runs on the store
// selected now and keeps it alive even if a suite is selected meanwhile. With no store, the answer
// goes out at once on the calling thread and the work is dropped.
void NativeStorage::withStore(const CommandPtr& command, StoreWork work, const LTNPluginResult& noStore) {
    std::shared_ptr<UserDefaults> store;
    {
        std::lock_guard lock(mutex_);
        store = store_;
    }
    if (!store) return sendResult(noStore, command);
    runInBackground(command, [store, work = std::move(work)] { work(*store); }, storeQueue_);
}

void NativeStorage::write(const CommandPtr& command, StoreWork work, const LTNPluginResult& noStore) {
    // Counted down when the work is gone, whether it ran, threw or was dropped.
    ++*writesInFlight_;
    // A shared pointer to nothing still runs its deleter when the last copy goes, and the work
    // carries a copy. Two queued puts make the count 2, and it is back at 0 once both closures are
    // destroyed. The deleter holds the counter itself, not the plugin, so it does not depend on
    // the plugin still existing. If there is no store, the count drops as soon as this method
    // returns.
    std::shared_ptr<void> ended(nullptr, [count = writesInFlight_](void*) { --*count; });
    withStore(command, [ended, work = std::move(work)](UserDefaults& store) { work(store); }, noStore);
}

// Null means either that a write is pending or that no store is selected; the caller treats both
// alike and takes the queued path.
std::shared_ptr<UserDefaults> NativeStorage::storeForCachedRead() const {
    if (writesInFlight_->load() > 0) return nullptr;  // the read waits its turn behind them
    std::lock_guard lock(mutex_);
    return store_;
}

// Runs entirely on the calling thread, not in the queue. On any failure the earlier store stays
// selected. Writes queued before the switch still go to the old store, and they hold back cached
// reads of the new one until they end.
void NativeStorage::initWithSuiteName(const CommandPtr& command) {
    const std::string* name = keyOf(command);
    if (!name) return sendResult(errorText(text::kSuiteNull), command);
    if (!viewController()) return sendResult(errorText(text::kSuiteInvalid), command);
    std::shared_ptr<UserDefaults> suite = UserDefaults::suite(viewController()->appPaths(), *name);
    if (!suite) return sendResult(errorText(text::kSuiteInvalid), command);
    {
        // Switched now, so commands sent after this one use the suite.
        std::lock_guard lock(mutex_);
        store_ = std::move(suite);
    }
    sendResult(LTNPluginResult(), command);
}

// The key and raw pointers point into the command's arguments, so the closure must go on capturing
// the command. Success answers with the converted value, as stored, not with what the page sent.
// With no store the conversion never runs.
void NativeStorage::put(const CommandPtr& command, std::function<Value(const Value&)> convert) {
    const std::string* key = keyOf(command);
    if (!key) return sendResult(errorText(text::kReferenceNull), command);
    const Value* raw = command->argumentPtr(1);
    if (!raw) return sendResult(errorText(text::kValueNull), command);
    // Converted by the worker; the command keeps the arguments alive.
    write(
        command,
        [this, command, key, raw, convert = std::move(convert)](UserDefaults& store) {
            const Value value = convert(*raw);
            if (!store.set(*key, value)) return sendResult(errorText(text::kWriteFailed), command);
            sendOk(command, value);
        },
        errorText(text::kWriteFailed));
}

void NativeStorage::putBoolean(const CommandPtr& command) {
    put(command, [](const Value& v) { return Value(boolValue(v)); });
}

void NativeStorage::putInt(const CommandPtr& command) {
    put(command, [](const Value& v) { return Value(int64Value(v)); });
}

void NativeStorage::putDouble(const CommandPtr& command) {
    put(command, [](const Value& v) { return Value(doubleValue(v)); });
}

// Stored unconverted and without a type check: a number put here stays a number and becomes text
// only when getString reads it.
void NativeStorage::putString(const CommandPtr& command) {
    put(command, [](const Value& v) { return v; });
}

void NativeStorage::get(const CommandPtr& command, ReadAnswer answer) {
    const std::string* key = keyOf(command);
    if (!key) return sendResult(errorText(text::kReferenceNull), command);
    read(command, *key, std::move(answer));
}

// A long key, a cache miss, a pending write or a missing store each fall through to the queued
// read. Only that path sees the effect of earlier writes still waiting.
void NativeStorage::read(const CommandPtr& command, const std::string& key, ReadAnswer answer) {
    // Most reads are of values already read: answered at once, without a
    // trip through a worker.
    if (key.size() <= kCachedKeyBytes)
        if (auto store = storeForCachedRead())
            if (auto known = store->cached(key)) return sendResult(answer(*known), command);
    // Must be built before answer is moved into the closure below, as an emptied function cannot
    // be called.
    const LTNPluginResult noStore = answer(std::nullopt);
    withStore(
        command,
        [this, command, key = &key, answer = std::move(answer)](UserDefaults& store) {
            sendResult(answer(store.get(*key)), command);
        },
        noStore);
}

void NativeStorage::getBoolean(const CommandPtr& command) {
    get(command, [](const std::optional<Value>& v) { return LTNPluginResult::messageAsBool(S::Ok, v && boolValue(*v)); });
}

void NativeStorage::getInt(const CommandPtr& command) {
    get(command, [](const std::optional<Value>& v) {
        return LTNPluginResult::messageAsNSInteger(S::Ok, v ? int64Value(*v) : 0);
    });
}

void NativeStorage::getDouble(const CommandPtr& command) {
    get(command, [](const std::optional<Value>& v) {
        return LTNPluginResult::messageAsDouble(S::Ok, v ? doubleValue(*v) : 0.0);
    });
}

// A missing key and a value without a text form both succeed with null, where getItem reports
// error 2.
void NativeStorage::getString(const CommandPtr& command) {
    get(command, [](const std::optional<Value>& v) {
        const auto text = v ? stringForm(*v) : std::nullopt;
        return LTNPluginResult(S::Ok, text ? Value(*text) : Value());
    });
}

// Differs from putString in its errors: integer codes instead of text, with the same code 3 for a
// missing key and a missing value.
void NativeStorage::setItem(const CommandPtr& command) {
    const std::string* key = keyOf(command);
    const Value* value = command->argumentPtr(1);
    if (!key || !value) return sendResult(errorCode(kItemNullReference), command);
    write(
        command,
        [this, command, key, value](UserDefaults& store) {
            if (!store.set(*key, *value)) return sendResult(errorCode(kItemWriteFailed), command);
            sendOk(command, *value);
        },
        errorCode(kItemWriteFailed));
}

// Calls read directly instead of get, because a missing key argument has to answer with a code
// here, not with get's text.
void NativeStorage::getItem(const CommandPtr& command) {
    const std::string* key = keyOf(command);
    if (!key) return sendResult(errorCode(kItemNullReference), command);
    read(command, *key, [](const std::optional<Value>& v) {
        const auto text = v ? stringForm(*v) : std::nullopt;
        return text ? LTNPluginResult::messageAsString(S::Ok, *text) : errorCode(kItemNotFound);
    });
}

void NativeStorage::remove(const CommandPtr& command) {
    const std::string* key = keyOf(command);
    if (!key) return sendResult(errorText(text::kReferenceNull), command);
    write(
        command,
        [this, command, key](UserDefaults& store) {
            if (!store.remove(*key)) return sendResult(errorText(text::kRemoveFailed), command);
            sendResult(LTNPluginResult::resultWithStatus(S::Ok), command);
        },
        errorText(text::kRemoveFailed));
}

// Goes through write although it takes no key: the pending count keeps a following get from
// answering out of the cache before the clear has run.
void NativeStorage::clear(const CommandPtr& command) {
    // The selected store: the suite after initWithSuiteName, never the host's keys.
    write(
        command,
        [this, command](UserDefaults& store) {
            if (!store.clear()) return sendResult(errorText(text::kClearFailed), command);
            sendResult(LTNPluginResult::resultWithStatus(S::Ok), command);
        },
        errorText(text::kClearFailed));
}

// Not counted as a write, yet queued like one, so the list includes keys put by earlier commands.
// Having no store counts as success with an empty list.
void NativeStorage::keys(const CommandPtr& command) {
    withStore(
        command,
        [this, command](UserDefaults& store) {
            Value list = Value::array();
            for (auto& key : store.keys()) list.push_back(std::move(key));
            sendResult(LTNPluginResult::messageAsArray(S::Ok, std::move(list)), command);
        },
        LTNPluginResult::messageAsArray(S::Ok, Value::array()));
}

}  // namespace ltn
