#pragma once
// The durable key-value store ("user defaults"): typed values under string
// keys, one SQLite file per store. A write returns true only once it is on
// disk. Safe to use from any thread; several processes may share a store.
//
// Stores of one application, under AppPaths::configRoot():
//   defaults.sqlite          the application's store (what pages reach)
//   host.sqlite              the host's own keys ("LTNUUID", ...), never
//                            reached by the page's clear/keys/remove
//   defaults/<suite>.sqlite  named suites
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Value.hpp"

namespace ltn {

class AppPaths;

class UserDefaults {
public:
    // The file is created (with its folder) on first use, not here.
    explicit UserDefaults(std::filesystem::path file);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    static std::unique_ptr<UserDefaults> standard(const AppPaths& paths);
    static std::unique_ptr<UserDefaults> host(const AppPaths& paths);
    // nullptr when `name` is not a valid suite name.
    static std::unique_ptr<UserDefaults> suite(const AppPaths& paths, std::string_view name);
    // 1 to 128 characters of [A-Za-z0-9._-], not "." or "..": a suite is a
    // file name and must not leave its folder.
    static bool isValidSuiteName(std::string_view name);

    // Nothing when the key is absent (or the store cannot be read).
    std::optional<Value> get(std::string_view key) const;
    // What get() would answer, when the read cache knows it and the store is
    // not busy; nothing otherwise (then ask get()). The cache is dropped as
    // soon as another connection (another process) commits.
    std::optional<std::optional<Value>> cached(std::string_view key) const;
    // Every value kind is kept as it was: booleans, signed/unsigned integers
    // and doubles stay distinct, containers keep nested bytes.
    bool set(std::string_view key, const Value& value);
    bool remove(std::string_view key);
    bool clear();
    std::vector<std::string> keys() const;  // sorted

    const std::filesystem::path& file() const { return file_; }

private:
    struct Connection;
    // Opens on demand, so a store whose folder appears later still works.
    Connection* connection() const;

    // Drops the read cache when another connection committed since it was
    // filled. Under mutex_.
    void syncCache(Connection& c) const;
    void remember(std::string_view key, const std::optional<Value>& value) const;

    const std::filesystem::path file_;
    mutable std::mutex mutex_;
    mutable std::unique_ptr<Connection> connection_;
    mutable std::unordered_map<std::string, std::optional<Value>> cache_;
    mutable std::int64_t cacheVersion_ = -1;
};

}  // namespace ltn
