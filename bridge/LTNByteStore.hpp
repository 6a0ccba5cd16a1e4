#pragma once
// Bytes of results that the page fetches by reference instead of reading
// them as Base64 in a script: each entry has an unguessable one-time id and
// goes on its first read, when the page goes, or after a time-out. The engine
// serves entries from a reserved path of its own scheme (it sets the base
// URL); without a base URL nothing is kept and results carry Base64 as ever.
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/Value.hpp"

namespace ltn {

// Bytes from this size on travel by reference when the page side takes them.
inline constexpr std::size_t kByteReferenceThreshold = 64 * 1024;

class LTNByteStore {
public:
    static constexpr double kLifetimeSeconds = 60;

    // The URL an id is appended to, e.g. "app://localhost/_lanthorn_bytes_/";
    // empty turns references off. Main thread.
    void setBaseURL(std::string url);
    bool enabled() const;
    std::string baseURL() const;

    // Replaces every binary value of `message` of at least `threshold` bytes by
    // {"LTNType":"ArrayBuffer","ref":<url>,"byteLength":<n>}, keeping the bytes
    // (moved, not copied); `referred` counts the replacements. Any thread.
    Value referLargeBytes(Value&& message, std::size_t threshold = kByteReferenceThreshold,
                          std::size_t* referred = nullptr);

    // Keeps bytes the page sent ahead of a command; the command names the id.
    std::string keepArgument(Bytes&& bytes);

    // The bytes for `id`, once; nothing for an unknown, taken or expired id.
    std::shared_ptr<const Bytes> take(std::string_view id);
    // The same, moved out (for bytes nobody else reads).
    std::optional<Bytes> takeBytes(std::string_view id);
    void clear();
    // Drops entries past their time; true when some are left.
    bool dropExpired();
    std::size_t count() const;

private:
    struct Entry {
        std::shared_ptr<Bytes> bytes;
        double expires;
    };
    std::string keep(Bytes&& bytes);
    std::shared_ptr<Bytes> takeEntry(std::string_view id);

    mutable std::mutex mutex_;
    std::string baseURL_;
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace ltn
