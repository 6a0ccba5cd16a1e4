/*
 * Keeps typed values in a one-table SQLite file and answers repeated reads from a small cache in
 * memory. A read looks in the cache first and, on a miss, runs a SELECT whose row readValue()
 * decodes; a write is encoded by bindValue() into one statement that commits by itself. The file
 * is opened and set up on first use and the connection is then kept. The cache belongs to one
 * value of SQLite's data_version, so syncCache() has to run before the cache is consulted, and
 * mutex_ guards both cache and connection. Failures reach the caller as false or an empty answer,
 * not as exceptions from SQLite.
 */
#include "UserDefaults.hpp"

#include <sqlite3.h>

#include <chrono>
#include <limits>
#include <system_error>
#include <thread>

#include "AppPaths.hpp"
#include "Log.hpp"
#include "PathConfinement.hpp"

namespace ltn {
namespace fs = std::filesystem;

namespace {
// How a value's kind is kept in the "type" column.
constexpr char kNull = 'n', kBool = 'b', kInt = 'i', kUnsigned = 'u', kDouble = 'd', kString = 's', kBytes = 'x',
               kContainer = 'c';

// WAL with FULL: every commit is synced to the log before it returns.
constexpr const char* kSetup =
    "PRAGMA journal_mode=WAL;"
    "PRAGMA synchronous=FULL;"
    "CREATE TABLE IF NOT EXISTS kv(key TEXT PRIMARY KEY NOT NULL, type TEXT NOT NULL, value);";
// Serves twice: as SQLite's own busy timeout and as the limit on the sleeps between setup attempts
// in connection().
constexpr int kBusyTimeoutMs = 15000;
// The read cache keeps values up to this size, and up to this many keys.
constexpr std::size_t kCachedValueBytes = 16 * 1024;
constexpr std::size_t kCachedKeys = 4096;

// Finalizing also ends a read that was stepped but not run to its end, so the early returns below
// leave no transaction open.
struct StatementCloser {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

// The statements that take a key have it as ?1. The explicit length means the key needs no
// terminating NUL, which a string_view does not promise.
void bindKey(sqlite3_stmt* s, std::string_view key) {
    sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
}

std::string columnText(sqlite3_stmt* s, int column) {
    // The text is fetched before its length: sqlite3_column_text may convert the value, and
    // sqlite3_column_bytes then counts the converted form. Taking that length keeps NUL bytes
    // inside the text.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(s, column))) : std::string();
}

Bytes columnBytes(sqlite3_stmt* s, int column) {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, column));
    // SQLite returns a null pointer for a zero-length blob as well as for NULL, so both come back
    // as empty Bytes.
    return data ? Bytes(data, data + sqlite3_column_bytes(s, column)) : Bytes();
}

void bindBytes(sqlite3_stmt* s, int index, const Bytes& bytes) {
    // A zero-length blob still has to be a blob, not NULL.
    static const std::uint8_t empty = 0;
    sqlite3_bind_blob(s, index, bytes.empty() ? &empty : bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

// Binds ?2 (type) and ?3 (value).
void bindValue(sqlite3_stmt* s, const Value& v) {
    // SQLITE_TRANSIENT makes SQLite copy the character at once; `t` is gone when the lambda
    // returns, before the statement is stepped.
    auto type = [s](char t) { sqlite3_bind_text(s, 2, &t, 1, SQLITE_TRANSIENT); };
    switch (v.type()) {
    case Value::value_t::boolean:
        type(kBool);
        sqlite3_bind_int(s, 3, v.get<bool>() ? 1 : 0);
        break;
    case Value::value_t::number_integer:
        type(kInt);
        sqlite3_bind_int64(s, 3, v.get<std::int64_t>());
        break;
    case Value::value_t::number_unsigned: {
        const auto u = v.get<std::uint64_t>();
        // SQLite integers are signed 64-bit. Up to 9223372036854775807 the number is stored as
        // kInt and reads back as a signed integer; 9223372036854775808 and above go in as decimal
        // text under kUnsigned.
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            type(kInt);
            sqlite3_bind_int64(s, 3, static_cast<std::int64_t>(u));
        } else {
            type(kUnsigned);
            const std::string text = std::to_string(u);
            sqlite3_bind_text(s, 3, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        }
        break;
    }
    case Value::value_t::number_float:
        type(kDouble);
        sqlite3_bind_double(s, 3, v.get<double>());
        break;
    case Value::value_t::string: {
        type(kString);
        const auto& text = v.get_ref<const std::string&>();
        sqlite3_bind_text(s, 3, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        break;
    }
    case Value::value_t::binary:
        type(kBytes);
        bindBytes(s, 3, v.get_binary());
        break;
    case Value::value_t::array:
    case Value::value_t::object:
        // CBOR keeps number kinds and nested bytes exactly.
        type(kContainer);
        bindBytes(s, 3, Value::to_cbor(v));
        break;
    default:
        type(kNull);
        sqlite3_bind_null(s, 3);
        break;
    }
}

// Reverses bindValue() for a row of (type, value). An unknown type or a value that does not decode
// gives nothing, which get() keeps apart from an absent key when it fills the cache.
std::optional<Value> readValue(sqlite3_stmt* s) {
    const std::string type = columnText(s, 0);
    if (type.size() != 1) return std::nullopt;
    switch (type[0]) {
    case kNull: return Value(nullptr);
    case kBool: return Value(sqlite3_column_int(s, 1) != 0);
    case kInt: return Value(static_cast<std::int64_t>(sqlite3_column_int64(s, 1)));
    case kUnsigned: {
        const std::string text = columnText(s, 1);
        try {
            // std::stoull throws on text that is no number or is out of range; the catch turns
            // that into an unreadable value.
            return Value(static_cast<std::uint64_t>(std::stoull(text)));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    case kDouble: return Value(sqlite3_column_double(s, 1));
    case kString: return Value(columnText(s, 1));
    case kBytes: return Value::binary(columnBytes(s, 1));
    case kContainer: {
        // The two flags are strict and allow_exceptions: bytes left over after the value count as
        // an error, and an error yields a discarded value instead of an exception.
        Value v = Value::from_cbor(columnBytes(s, 1), true, false);
        if (v.is_discarded()) return std::nullopt;
        return v;
    }
    default: return std::nullopt;
    }
}
}  // namespace

// One open database with its helpers. Members are destroyed in reverse order, so dataVersion,
// declared after db, is finalized before the database is closed.
struct UserDefaults::Connection {
    struct Closer {
        void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
    };
    std::unique_ptr<sqlite3, Closer> db;

    Statement prepare(const char* sql) const {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db.get(), sql, -1, &s, nullptr) != SQLITE_OK) {
            logf("UserDefaults: cannot prepare statement: %@", sqlite3_errmsg(db.get()));
            return nullptr;
        }
        return Statement(s);
    }
    Statement dataVersion;  // kept prepared: every cached read asks it

    // Changes whenever another connection commits; -1 when it cannot say.
    std::int64_t version() {
        // Prepared on first use; if that fails the pointer stays null and the next call tries
        // again.
        if (!dataVersion) dataVersion = prepare("PRAGMA data_version");
        if (!dataVersion) return -1;
        const std::int64_t v =
            sqlite3_step(dataVersion.get()) == SQLITE_ROW ? sqlite3_column_int64(dataVersion.get(), 0) : -1;
        sqlite3_reset(dataVersion.get());  // a stepped statement would hold a read transaction open
        return v;
    }
    // Runs a statement that returns no rows; true once it committed.
    bool run(sqlite3_stmt* s, const fs::path& file) const {
        const int rc = sqlite3_step(s);
        // With no surrounding transaction each write commits on its own, so SQLITE_DONE means the
        // commit has happened. Any other code, including a lock still held after the busy timeout,
        // counts as failure.
        if (rc == SQLITE_DONE) return true;
        logf("UserDefaults: write to %@ failed: %@", file.string(), sqlite3_errmsg(db.get()));
        return false;
    }
};

UserDefaults::UserDefaults(fs::path file) : file_(std::move(file)) {}
UserDefaults::~UserDefaults() = default;

std::unique_ptr<UserDefaults> UserDefaults::standard(const AppPaths& paths) {
    return std::make_unique<UserDefaults>(paths.configRoot() / "defaults.sqlite");
}

std::unique_ptr<UserDefaults> UserDefaults::host(const AppPaths& paths) {
    return std::make_unique<UserDefaults>(paths.configRoot() / "host.sqlite");
}

std::unique_ptr<UserDefaults> UserDefaults::suite(const AppPaths& paths, std::string_view name) {
    // The check comes before the path is built, because the name becomes part of a file name.
    if (!isValidSuiteName(name)) return nullptr;
    return std::make_unique<UserDefaults>(paths.configRoot() / "defaults" / (std::string(name) + ".sqlite"));
}

bool UserDefaults::isValidSuiteName(std::string_view name) {
    if (name.size() > 128 || !isPlainFileName(name)) return false;
    for (const char c : name) {
        // Plain ranges do not depend on the locale, as isalnum would, and they refuse each byte of
        // a non-ASCII character.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// Returns the open connection or opens it now; callers hold mutex_. On failure nothing is kept, so
// the next call starts afresh.
UserDefaults::Connection* UserDefaults::connection() const {
    if (connection_) return connection_.get();
    std::error_code ec;
    // create_directories answers true when it made the folder, so the permissions of a folder that
    // was already there stay as they are. An error here is not reported; opening the file then
    // fails and is logged.
    if (fs::create_directories(file_.parent_path(), ec))
        fs::permissions(file_.parent_path(), fs::perms::owner_all, fs::perm_options::replace, ec);
    sqlite3* raw = nullptr;
    // Suite names come from pages: a link planted in the store's place must
    // not make the store (and its -wal and -shm) land somewhere else.
    const int rc = sqlite3_open_v2(file_.c_str(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW,
                                   nullptr);
    auto c = std::make_unique<Connection>();
    // SQLite usually hands back a handle even when opening fails, and that handle must be closed
    // too. Owning it before rc is checked covers every return below.
    c->db.reset(raw);
    if (rc != SQLITE_OK) {
        logf("UserDefaults: cannot open %@: %@", file_.string(), raw ? sqlite3_errmsg(raw) : "out of memory");
        return nullptr;
    }
    sqlite3_busy_timeout(raw, kBusyTimeoutMs);
    char* error = nullptr;
    // Switching a new file to WAL takes the file for a moment and is not
    // retried by the busy handler: another connection opening the same store
    // at the same time must wait here, not fail.
    int setup = SQLITE_BUSY;
    // Makes an attempt, then sleeps 5 ms if the file is busy, until the counted sleeps pass 15000
    // ms. Other errors leave the loop at once. The message is freed before each retry because the
    // next sqlite3_exec may allocate a new one.
    for (int waited = 0; waited <= kBusyTimeoutMs; waited += 5) {
        setup = sqlite3_exec(raw, kSetup, nullptr, nullptr, &error);
        if (setup != SQLITE_BUSY) break;
        sqlite3_free(error);
        error = nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (setup != SQLITE_OK) {
        logf("UserDefaults: cannot set up %@: %@", file_.string(), error ? error : "unknown error");
        sqlite3_free(error);
        return nullptr;
    }
    // Stored after setup has succeeded, so a connection found in connection_ has its table.
    connection_ = std::move(c);
    return connection_.get();
}

void UserDefaults::syncCache(Connection& c) const {
    const std::int64_t version = c.version();
    // An unchanged version keeps the cache. A version of -1 does not match even itself, so the
    // cache is emptied on each call while the version cannot be read.
    if (version == cacheVersion_ && version >= 0) return;
    cache_.clear();
    cacheVersion_ = version;
}

void UserDefaults::remember(std::string_view key, const std::optional<Value>& value) const {
    // Without a version a commit by another process would go unnoticed, so nothing may be kept.
    if (cacheVersion_ < 0) return;
    // Small values only, and a bounded number: the cache is for the many
    // little reads of settings and flags, not a second copy of the store.
    const bool large = value && (value->is_structured() ||
                                 (value->is_string() && value->get_ref<const std::string&>().size() > kCachedValueBytes) ||
                                 (value->is_binary() && value->get_binary().size() > kCachedValueBytes));
    // Arrays and objects count as large whatever their size; a string of 16384 bytes is still
    // kept, one of 16385 is not.
    if (large) {
        cache_.erase(std::string(key));
        return;
    }
    // The whole cache goes once it holds 4096 keys, which bounds it without tracking use. Keys
    // remembered as absent count too.
    if (cache_.size() >= kCachedKeys) cache_.clear();
    cache_.insert_or_assign(std::string(key), value);
}

std::optional<std::optional<Value>> UserDefaults::cached(std::string_view key) const {
    // Another thread may hold the mutex while it waits for a lock on the file, so this gives up
    // instead of waiting. It does not open the store either.
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || !connection_) return std::nullopt;
    syncCache(*connection_);
    auto it = cache_.find(std::string(key));
    if (it == cache_.end()) return std::nullopt;
    // The outer optional says the cache knows the key; an empty inner one says the key is known to
    // be absent.
    return it->second;
}

std::optional<Value> UserDefaults::get(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto* c = connection();
    if (!c) return std::nullopt;
    // The version is read before the row. If another process commits in between, the newer value
    // is filed under the older version and dropped at the next check; the other order could keep
    // an old value under a new version.
    syncCache(*c);
    if (auto it = cache_.find(std::string(key)); it != cache_.end()) return it->second;
    Statement s = c->prepare("SELECT type, value FROM kv WHERE key = ?1");
    if (!s) return std::nullopt;
    bindKey(s.get(), key);
    const int rc = sqlite3_step(s.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return std::nullopt;  // unreadable: nothing to remember
    std::optional<Value> value = rc == SQLITE_ROW ? readValue(s.get()) : std::nullopt;
    // An absent key is remembered as absent. A row that exists but does not decode is not, so it
    // is read again each time.
    if (rc == SQLITE_DONE || value) remember(key, value);
    return value;
}

bool UserDefaults::set(std::string_view key, const Value& value) {
    std::lock_guard lock(mutex_);
    auto* c = connection();
    if (!c) return false;
    syncCache(*c);
    Statement s = c->prepare("INSERT OR REPLACE INTO kv(key, type, value) VALUES(?1, ?2, ?3)");
    if (!s) return false;
    bindKey(s.get(), key);
    bindValue(s.get(), value);
    // The next read fills it again with what the store decodes (number
    // kinds can change on the way, and the cache must answer as the file does).
    cache_.erase(std::string(key));
    return c->run(s.get(), file_);
}

bool UserDefaults::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    auto* c = connection();
    if (!c) return false;
    syncCache(*c);
    Statement s = c->prepare("DELETE FROM kv WHERE key = ?1");
    if (!s) return false;
    bindKey(s.get(), key);
    // Deleting a key that is not there succeeds as well, since the statement still ends with
    // SQLITE_DONE.
    const bool done = c->run(s.get(), file_);
    if (done) remember(key, std::nullopt);
    else cache_.erase(std::string(key));
    return done;
}

bool UserDefaults::clear() {
    std::lock_guard lock(mutex_);
    auto* c = connection();
    if (!c) return false;
    // data_version does not move for this connection's own commits, so syncCache() would not
    // notice the deletion; the entries have to be dropped by hand.
    cache_.clear();
    Statement s = c->prepare("DELETE FROM kv");
    return s && c->run(s.get(), file_);
}

std::vector<std::string> UserDefaults::keys() const {
    std::vector<std::string> keys;
    std::lock_guard lock(mutex_);
    auto* c = connection();
    if (!c) return keys;
    // Reads the table and leaves the cache alone. The default collation compares bytes, so "B"
    // sorts before "a".
    Statement s = c->prepare("SELECT key FROM kv ORDER BY key");
    if (!s) return keys;
    while (sqlite3_step(s.get()) == SQLITE_ROW) keys.push_back(columnText(s.get(), 0));
    return keys;
}

}  // namespace ltn
