#pragma once
// One SQLite connection of the SQLite plugin: opened with the settings every
// page database gets, running single statements into the page's result
// shapes. Not thread-safe: its owner runs all work on one serial queue.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Value.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace ltn {

class SQLiteConnection {
public:
    enum class OpenFailure { None, CannotOpen, SelfTestFailed };

    // Opens (creating) `file`. ATTACH and VACUUM INTO may reach only files in
    // `attachableFolders`. Nothing, with the reason, when it fails.
    static std::unique_ptr<SQLiteConnection> open(const std::filesystem::path& file,
                                                  std::vector<std::filesystem::path> attachableFolders,
                                                  OpenFailure& failure);
    ~SQLiteConnection();
    SQLiteConnection(const SQLiteConnection&) = delete;
    SQLiteConnection& operator=(const SQLiteConnection&) = delete;

    // A statement's answer: ok with {"rows", "rowsAffected", "insertId"?},
    // or not ok with {"code", "message"} or an error text.
    struct Outcome {
        bool ok = false;
        Value message;
    };
    // `statement` is {"sql": text, "params": [values]}; only the first
    // statement of the text runs.
    Outcome execute(const Value& statement);
    // The answer as compact JSON text (rows as in JsonRowWriter), written
    // without building values: large result sets reach the page faster as
    // one text than as a script literal.
    struct TextOutcome {
        bool ok = false;
        std::string json;
    };
    TextOutcome executeAsJson(const Value& statement);

    // SQLite primary result code to the page's error code.
    static int mapSQLiteErrorCode(int code);
    // The error of a statement stopped, or never started, because its work
    // was abandoned: what SQLite answers for an interrupted one.
    static Value interruptedError();

    // Stops the statement running now; safe from any thread while the
    // connection exists.
    void interrupt();
    // `shouldStop` is asked before a statement starts and every few thousand
    // steps while it runs; when true the statement answers as interrupted.
    // It closes the gap in which an interrupt arrives just before a start.
    void setStopCheck(std::function<bool()> shouldStop);
    // Rolls back a transaction that abandoned work left open.
    void rollBackOpenTransaction();

    // Permission check SQLite calls while preparing (public for the C callback).
    int authorize(int action, const char* first, const char* second) const;

private:
    SQLiteConnection() = default;
    Value captureError() const;
    // Prepares, binds and steps `statement`, handing each row to `onRow`.
    // Ok with the result's counts in `counts` ({"rowsAffected", "insertId"?}),
    // else not ok with the error.
    template <typename OnRow>
    Outcome run(const Value& statement, OnRow&& onRow);

    // Writes prepared once and reused: a batch repeats one INSERT thousands
    // of times. Most recently used last.
    struct CachedStatement;
    sqlite3_stmt* takeCached(const std::string& sql);
    void putCached(const std::string& sql, sqlite3_stmt* statement);

    sqlite3* db_ = nullptr;
    std::function<bool()> shouldStop_;
    std::vector<std::filesystem::path> attachableFolders_;
    std::vector<std::unique_ptr<CachedStatement>> cache_;
};

}  // namespace ltn
