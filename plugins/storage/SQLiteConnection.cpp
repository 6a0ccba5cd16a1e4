#include "SQLiteConnection.hpp"

#include <sqlite3.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <limits>
#include <strings.h>

#include "JsonRowWriter.hpp"
#include "platform/Utf8.hpp"
#include "platform/PathConfinement.hpp"

namespace ltn {
namespace fs = std::filesystem;

namespace {
constexpr const char* kSqlMissing = "INTERNAL PLUGIN ERROR: You must specify a sql query to execute";

// Set on every connection: the durability and temporary-storage behaviour
// pages expect, whatever the system library's defaults are.
constexpr const char* kConnectionPragmas = "PRAGMA synchronous=EXTRA; PRAGMA temp_store=MEMORY;";
constexpr const char* kSelfTest = "SELECT count(*) FROM sqlite_master;";

// Deprecated pragmas change result rows and column names; pages get the
// behaviour of a build without them (a silent no-op).
constexpr const char* kDeprecatedPragmas[] = {"count_changes", "full_column_names", "short_column_names",
                                              "empty_result_callbacks", "default_cache_size"};

// Settings of the whole process, not of one connection: a page must not
// move every connection's temporary files or memory limits (SQLite calls
// changing the folders while other threads use it undefined).
constexpr const char* kProcessWidePragmas[] = {"temp_store_directory", "data_store_directory", "soft_heap_limit",
                                               "hard_heap_limit"};

int authorizerCallback(void* self, int action, const char* first, const char* second, const char*, const char*) {
    return static_cast<const SQLiteConnection*>(self)->authorize(action, first, second);
}

int progressCallback(void* self) {
    const auto& stop = *static_cast<const std::function<bool()>*>(self);
    return stop && stop() ? 1 : 0;
}

// Steps of the virtual machine between two stop checks: a few microseconds.
constexpr int kStopCheckSteps = 4000;

int bindParameter(sqlite3_stmt* s, int index, const Value& v) {
    switch (v.type()) {
    case Value::value_t::null: return sqlite3_bind_null(s, index);
    case Value::value_t::number_integer: return sqlite3_bind_int64(s, index, v.get<std::int64_t>());
    case Value::value_t::number_unsigned: {
        const auto u = v.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return sqlite3_bind_int64(s, index, static_cast<std::int64_t>(u));
        return sqlite3_bind_double(s, index, static_cast<double>(u));
    }
    // Booleans count as numbers that are not integers.
    case Value::value_t::boolean: return sqlite3_bind_double(s, index, v.get<bool>() ? 1.0 : 0.0);
    case Value::value_t::number_float: return sqlite3_bind_double(s, index, v.get<double>());
    case Value::value_t::string: {
        const auto& text = v.get_ref<const std::string&>();
        return sqlite3_bind_text64(s, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    case Value::value_t::binary: {
        const auto& bytes = v.get_binary();
        return sqlite3_bind_blob64(s, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    }
    default: {
        const std::string text = dumpJson(v);
        return sqlite3_bind_text64(s, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    }
}

Value rowOf(sqlite3_stmt* s) {
    Value row = Value::object();
    const int columns = sqlite3_column_count(s);
    for (int i = 0; i < columns; ++i) {
        const char* name = sqlite3_column_name(s, i);
        if (!name) continue;
        switch (sqlite3_column_type(s, i)) {
        case SQLITE_INTEGER: row[name] = static_cast<std::int64_t>(sqlite3_column_int64(s, i)); break;
        case SQLITE_FLOAT: row[name] = sqlite3_column_double(s, i); break;
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const unsigned char* text = sqlite3_column_text(s, i);
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(s, i));
            // Bytes that are not UTF-8 have no text form: the column is left out.
            if (text && isValidUtf8(text, size)) row[name] = std::string(reinterpret_cast<const char*>(text), size);
            break;
        }
        default: row[name] = nullptr; break;
        }
    }
    return row;
}

// Follows a symbolic link in the last component, which path normalisation
// leaves alone when its target does not exist yet.
fs::path followLinks(fs::path p) {
    std::error_code ec;
    for (int i = 0; i < 40 && fs::is_symlink(fs::symlink_status(p, ec)); ++i) {
        fs::path target = fs::read_symlink(p, ec);
        if (ec) break;
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    return p;
}

struct StatementCloser {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};

constexpr std::size_t kCachedStatements = 16;

// Only plain writes are kept for reuse. Other statements (PRAGMA above
// all) may fold the connection's state into the prepared program.
bool isReusable(std::string_view sql) {
    std::size_t i = 0;
    for (;;) {
        while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
        if (sql.compare(i, 2, "--") == 0) {
            i = sql.find('\n', i);
            if (i == std::string_view::npos) return false;
        } else if (sql.compare(i, 2, "/*") == 0) {
            i = sql.find("*/", i + 2);
            if (i == std::string_view::npos) return false;
            i += 2;
        } else {
            break;
        }
    }
    std::size_t end = i;
    while (end < sql.size() && std::isalpha(static_cast<unsigned char>(sql[end]))) ++end;
    const std::string_view word = sql.substr(i, end - i);
    for (const char* keyword : {"INSERT", "REPLACE", "UPDATE", "DELETE"}) {
        if (word.size() == std::strlen(keyword) && strncasecmp(word.data(), keyword, word.size()) == 0) return true;
    }
    return false;
}
}  // namespace

struct SQLiteConnection::CachedStatement {
    std::string sql;
    std::unique_ptr<sqlite3_stmt, StatementCloser> statement;
};

std::unique_ptr<SQLiteConnection> SQLiteConnection::open(const fs::path& file, std::vector<fs::path> attachableFolders,
                                                         OpenFailure& failure) {
    std::unique_ptr<SQLiteConnection> c(new SQLiteConnection());
    c->attachableFolders_ = std::move(attachableFolders);
    // The path is always absolute, so it is never read as a URI. The owner
    // resolved it; a link in its place now would lead somewhere unchecked.
    const int rc = sqlite3_open_v2(file.c_str(), &c->db_,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW,
                                   nullptr);
    if (rc != SQLITE_OK) {
        failure = OpenFailure::CannotOpen;
        return nullptr;
    }
    sqlite3_db_config(c->db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    // The two-argument fts3_tokenizer() would let SQL install a function pointer.
    sqlite3_db_config(c->db_, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
    sqlite3_db_config(c->db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_enable_load_extension(c->db_, 0);
    if (sqlite3_exec(c->db_, kSelfTest, nullptr, nullptr, nullptr) != SQLITE_OK) {
        failure = OpenFailure::SelfTestFailed;
        return nullptr;
    }
    if (sqlite3_exec(c->db_, kConnectionPragmas, nullptr, nullptr, nullptr) != SQLITE_OK) {
        failure = OpenFailure::CannotOpen;
        return nullptr;
    }
    sqlite3_set_authorizer(c->db_, authorizerCallback, c.get());
    failure = OpenFailure::None;
    return c;
}

SQLiteConnection::~SQLiteConnection() {
    // With the kept statements finalised every statement is, so a plain
    // close succeeds; close_v2 still frees the handle if one was not.
    cache_.clear();
    if (db_ && sqlite3_close(db_) != SQLITE_OK) sqlite3_close_v2(db_);
}

sqlite3_stmt* SQLiteConnection::takeCached(const std::string& sql) {
    for (auto it = cache_.rbegin(); it != cache_.rend(); ++it) {
        if ((*it)->sql != sql) continue;
        sqlite3_stmt* statement = (*it)->statement.release();
        cache_.erase(std::next(it).base());
        return statement;
    }
    return nullptr;
}

void SQLiteConnection::putCached(const std::string& sql, sqlite3_stmt* statement) {
    // Left as if new: no bindings, not running.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (cache_.size() >= kCachedStatements) cache_.erase(cache_.begin());
    auto entry = std::make_unique<CachedStatement>();
    entry->sql = sql;
    entry->statement.reset(statement);
    cache_.push_back(std::move(entry));
}

int SQLiteConnection::mapSQLiteErrorCode(int code) {
    switch (code & 0xFF) {
    case SQLITE_ERROR: return 5;
    case SQLITE_CONSTRAINT: return 6;
    case SQLITE_FULL: return 4;
    default: return 0;
    }
}

int SQLiteConnection::authorize(int action, const char* first, const char*) const {
    if (action == SQLITE_PRAGMA && first) {
        for (const char* name : kDeprecatedPragmas)
            if (strcasecmp(first, name) == 0) return SQLITE_IGNORE;
        for (const char* name : kProcessWidePragmas)
            if (strcasecmp(first, name) == 0) return SQLITE_DENY;
        return SQLITE_OK;
    }
    if (action != SQLITE_ATTACH) return SQLITE_OK;
    // VACUUM INTO attaches its target the same way. A file name that is not
    // a literal arrives as null and cannot be checked.
    if (!first) return SQLITE_DENY;
    const std::string_view name(first);
    if (name.empty() || name == ":memory:") return SQLITE_OK;
    if (name.size() >= 5 && strncasecmp(first, "file:", 5) == 0) return SQLITE_DENY;
    // Relative names are opened against the working folder; resolve them the same way.
    std::error_code ec;
    const fs::path target = followLinks(fs::absolute(fs::path(name), ec));
    if (ec) return SQLITE_DENY;
    for (const fs::path& folder : attachableFolders_)
        if (isWithin(folder, target)) return SQLITE_OK;
    return SQLITE_DENY;
}

Value SQLiteConnection::interruptedError() {
    return Value{{"code", mapSQLiteErrorCode(SQLITE_INTERRUPT)}, {"message", sqlite3_errstr(SQLITE_INTERRUPT)}};
}

void SQLiteConnection::interrupt() { sqlite3_interrupt(db_); }

void SQLiteConnection::setStopCheck(std::function<bool()> shouldStop) {
    shouldStop_ = std::move(shouldStop);
    sqlite3_progress_handler(db_, kStopCheckSteps, shouldStop_ ? progressCallback : nullptr, &shouldStop_);
}

void SQLiteConnection::rollBackOpenTransaction() {
    if (sqlite3_get_autocommit(db_)) return;
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

Value SQLiteConnection::captureError() const {
    const int code = sqlite3_errcode(db_);
    return Value{{"code", mapSQLiteErrorCode(code)}, {"message", sqlite3_errmsg(db_)}};
}

template <typename OnRow>
SQLiteConnection::Outcome SQLiteConnection::run(const Value& statement, OnRow&& onRow) {
    // Abandoned work runs no more statements; they answer as interrupted.
    if (shouldStop_ && shouldStop_()) return {false, interruptedError()};
    const Value* sql = statement.is_object() && statement.contains("sql") ? &statement["sql"] : nullptr;
    if (!sql || !sql->is_string()) return {false, kSqlMissing};

    const std::string& text = sql->get_ref<const std::string&>();
    const sqlite3_int64 changesBefore = sqlite3_total_changes64(db_);
    std::unique_ptr<sqlite3_stmt, StatementCloser> s(takeCached(text));
    if (!s) {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db_, text.c_str(), -1, &raw, nullptr) != SQLITE_OK) return {false, captureError()};
        s.reset(raw);
    }
    // Back to the cache on every way out, after the error was read.
    struct GiveBack {
        SQLiteConnection& connection;
        const std::string& sql;
        std::unique_ptr<sqlite3_stmt, StatementCloser>& statement;
        ~GiveBack() {
            if (statement && isReusable(sql)) connection.putCached(sql, statement.release());
        }
    } giveBack{*this, text, s};

    if (s) {  // text without a statement (blank, only a comment) runs nothing
        if (auto params = statement.find("params"); params != statement.end() && params->is_array()) {
            int index = 1;
            for (const Value& p : *params) {
                if (bindParameter(s.get(), index++, p) != SQLITE_OK) return {false, captureError()};
            }
        }
        for (;;) {
            const int rc = sqlite3_step(s.get());
            if (rc == SQLITE_ROW) {
                onRow(s.get());
            } else if (rc == SQLITE_DONE) {
                break;
            } else {
                return {false, captureError()};
            }
        }
    }
    const sqlite3_int64 rowsAffected = sqlite3_total_changes64(db_) - changesBefore;
    Value counts{{"rowsAffected", static_cast<std::int64_t>(rowsAffected)}};
    const sqlite3_int64 insertId = sqlite3_last_insert_rowid(db_);
    if (rowsAffected > 0 && insertId != 0) counts["insertId"] = static_cast<std::int64_t>(insertId);
    return {true, std::move(counts)};
}

SQLiteConnection::Outcome SQLiteConnection::execute(const Value& statement) {
    Value rows = Value::array();
    Outcome outcome = run(statement, [&rows](sqlite3_stmt* s) { rows.push_back(rowOf(s)); });
    if (outcome.ok) outcome.message["rows"] = std::move(rows);
    return outcome;
}

SQLiteConnection::TextOutcome SQLiteConnection::executeAsJson(const Value& statement) {
    JsonRowWriter rows("{");
    Outcome outcome = run(statement, [&rows](sqlite3_stmt* s) { rows.add(s); });
    if (!outcome.ok) return {false, dumpJson(outcome.message)};
    // {"rows":[...],"columns":[...],"rowsAffected":n,"insertId":n}
    std::string json = std::move(rows).finish();
    const std::string counts = dumpJson(outcome.message);
    json += ',';
    json.append(counts, 1, std::string::npos);
    return {true, std::move(json)};
}

}  // namespace ltn
