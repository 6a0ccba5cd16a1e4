/*
 * Holds byte buffers in a map under random ids until they are read once or their 60 seconds pass.
 * Results come in through referLargeBytes, which swaps large binary values for the base URL plus
 * an id; page arguments come in through keepArgument. Both go out through takeEntry. One mutex
 * guards the map and the base URL, and since it is not recursive, no method calls another locking
 * method while holding it.
 */
#include "LTNByteStore.hpp"

#include <sys/random.h>

#include <cstdint>

#include "platform/Clock.hpp"

namespace ltn {

namespace {

// 128 random bits from the kernel, as hex: not to be guessed by other pages.
std::string newId() {
    std::uint8_t bits[16];
    std::size_t got = 0;
    while (got < sizeof bits) {
        const ssize_t n = getrandom(bits + got, sizeof bits - got, 0);
        if (n > 0) got += static_cast<std::size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    for (std::uint8_t b : bits) {
        // High half first: 0x3f becomes "3f", so the 16 bytes give an id of 32 digits.
        id += kHex[b >> 4];
        id += kHex[b & 15];
    }
    return id;
}

}  // namespace

void LTNByteStore::setBaseURL(std::string url) {
    std::lock_guard lock(mutex_);
    baseURL_ = std::move(url);
}

bool LTNByteStore::enabled() const {
    std::lock_guard lock(mutex_);
    return !baseURL_.empty();
}

std::string LTNByteStore::baseURL() const {
    std::lock_guard lock(mutex_);
    return baseURL_;
}

std::string LTNByteStore::keepArgument(Bytes&& bytes) {
    std::string id = newId();
    auto held = std::make_shared<Bytes>(std::move(bytes));
    std::lock_guard lock(mutex_);
    entries_[id] = {std::move(held), Clock::now() + kLifetimeSeconds};
    return id;
}

std::string LTNByteStore::keep(Bytes&& bytes) {
    std::string id = keepArgument(std::move(bytes));
    std::lock_guard lock(mutex_);
    return baseURL_ + id;
}

Value LTNByteStore::referLargeBytes(Value&& message, std::size_t threshold, std::size_t* referred) {
    if (message.is_binary()) {
        Bytes& bytes = message.get_binary();
        if (bytes.size() < threshold || !enabled()) return std::move(message);
        // Read before keep moves the buffer away, since byteLength still needs it.
        const std::size_t size = bytes.size();
        if (referred) ++*referred;
        return Value{{"LTNType", "ArrayBuffer"}, {"ref", keep(std::move(bytes))}, {"byteLength", size}};
    }
    if (message.is_array() || message.is_object()) {
        for (Value& item : message) item = referLargeBytes(std::move(item), threshold, referred);
    }
    return std::move(message);
}

// Removes the entry whether or not it has expired, so a late read frees the bytes but gets null,
// and a second read finds nothing.
std::shared_ptr<Bytes> LTNByteStore::takeEntry(std::string_view id) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(std::string(id));
    if (it == entries_.end()) return nullptr;
    std::shared_ptr<Bytes> bytes = std::move(it->second.bytes);
    const bool fresh = it->second.expires > Clock::now();
    entries_.erase(it);
    return fresh ? bytes : nullptr;
}

std::shared_ptr<const Bytes> LTNByteStore::take(std::string_view id) { return takeEntry(id); }

std::optional<Bytes> LTNByteStore::takeBytes(std::string_view id) {
    std::shared_ptr<Bytes> bytes = takeEntry(id);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

void LTNByteStore::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

bool LTNByteStore::dropExpired() {
    std::lock_guard lock(mutex_);
    const double now = Clock::now();
    // Same boundary as in takeEntry: an entry whose time equals now counts as expired.
    std::erase_if(entries_, [now](const auto& entry) { return entry.second.expires <= now; });
    return !entries_.empty();
}

std::size_t LTNByteStore::count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace ltn
