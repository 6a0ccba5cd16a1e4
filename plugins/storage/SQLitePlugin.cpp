#include "SQLitePlugin.hpp"

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "SQLiteConnection.hpp"
#include "bridge/LTNPluginHost.hpp"
#include "platform/AppPaths.hpp"
#include "platform/BackupMark.hpp"
#include "platform/Log.hpp"
#include "platform/MainLoop.hpp"
#include "platform/PathConfinement.hpp"
#include "platform/WorkerPool.hpp"

namespace ltn {
namespace fs = std::filesystem;

namespace {
namespace text {
constexpr const char* kNotThreadsafe = "INTERNAL PLUGIN ERROR: sqlite3_threadsafe() returns false value";
constexpr const char* kOpenNameMissingLog = "INTERNAL PLUGIN ERROR (NOT EXPECTED): open with database name missing";
constexpr const char* kOpenNameMissing = "INTERNAL PLUGIN ERROR: open with database name missing";
constexpr const char* kAlreadyOpenLog = "INTERNAL PLUGIN ERROR: database already open for db name: %@ (db file name: %@)";
constexpr const char* kAlreadyOpen = "INTERNAL PLUGIN ERROR: database already open";
constexpr const char* kUnableToOpen = "Unable to open DB";
constexpr const char* kUnableToOpenWithKey = "Unable to open DB with key";
constexpr const char* kOpened = "Database opened";
constexpr const char* kPathMissing = "INTERNAL PLUGIN ERROR: You must specify database path";
constexpr const char* kNotOpen = "INTERNAL PLUGIN ERROR: Specified db was not open";
constexpr const char* kClosed = "DB closed";
constexpr const char* kDeleteNoPathLog = "INTERNAL PLUGIN ERROR (NOT EXPECTED): delete with no valid database path found";
constexpr const char* kDeleteNoPath = "INTERNAL PLUGIN ERROR: delete with no valid database path found";
constexpr const char* kDoesNotExist = "The database does not exist on that path";
constexpr const char* kUnableToDelete = "Unable to delete DB: %@";
constexpr const char* kDeleted = "DB deleted";
constexpr const char* kNoSuchDatabase = "INTERNAL PLUGIN ERROR: No such database, you must open it first";
constexpr const char* kNoSyncFolderLog = "INTERNAL PLUGIN ERROR: could not create no cloud sync directory at path: %@";
constexpr const char* kNoBackupFlagLog = "INTERNAL PLUGIN ERROR: error setting nobackup flag in LocalDatabase directory: %@";
}  // namespace text


// SQLite keeps these beside a database; a stale hot journal would be
// replayed into a new database of the same name.
constexpr const char* kCompanionSuffixes[] = {"-journal", "-wal", "-shm"};

Value batchItem(const SQLiteConnection::Outcome& outcome) {
    if (outcome.ok) return Value{{"type", "success"}, {"result", outcome.message}};
    return Value{{"type", "error"}, {"error", outcome.message}, {"result", outcome.message}};
}

Value errorItems(const Value& executes, const char* message) {
    Value items = Value::array();
    for (std::size_t i = 0; i < executes.size(); ++i) items.push_back(batchItem({false, message}));
    return items;
}

// A batch item written as JSON text.
void appendBatchItem(std::string& out, const SQLiteConnection::TextOutcome& outcome) {
    if (outcome.ok) {
        out += R"({"type":"success","result":)";
    } else {
        out += R"({"type":"error","error":)";
        out += outcome.json;
        out += R"(,"result":)";
    }
    out += outcome.json;
    out += '}';
}

// Pages may ask for the answers of statements as one JSON text
// ("answerAsJson": true): a script literal of many rows is slow to parse.
bool wantsJsonText(const Value& args) {
    auto it = args.is_object() ? args.find("answerAsJson") : args.end();
    return it != args.end() && it->is_boolean() && it->get<bool>();
}

const Value* member(const Value& dict, const char* key) {
    if (!dict.is_object()) return nullptr;
    auto it = dict.find(key);
    return it == dict.end() || it->is_null() ? nullptr : &*it;
}

const Value* member(const Value* dict, const char* key) { return dict ? member(*dict, key) : nullptr; }

// Read in place: arguments can be large, and actions run on the main thread.
const std::string* stringMember(const Value* dict, const char* key) {
    const Value* v = member(dict, key);
    return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

// The first argument when it is a dictionary, else an empty one; in place.
const Value& firstDictionary(const CommandPtr& command) {
    static const Value kNoArguments = Value::object();
    const Value* first = command->argumentPtr(0);
    return first && first->is_object() ? *first : kNoArguments;
}

// Echoes of larger values are built off the main thread.
constexpr std::size_t kInlineEchoBytes = 64 * 1024;

// Database work runs on a pool of its own, so runaway SQL on many databases
// cannot hold up the other plugins' background work.
constexpr std::size_t kDatabaseThreads = 4;
WorkerPool& databasePool() {
    static WorkerPool pool(kDatabaseThreads);
    return pool;
}

// Removes a file; a file that is not there counts as removed.
bool removeFile(const fs::path& file, std::string& error) {
    std::error_code ec;
    fs::remove(file, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        error = file.filename().string() + ": " + ec.message();
        return false;
    }
    return true;
}
}  // namespace

struct SQLitePlugin::Database {
    explicit Database(fs::path f) : file(std::move(f)), queue(databasePool()) {}
    const fs::path file;
    SerialQueue queue;
    // Used only by work on `queue`; set and reset under `handleMutex`, which
    // lets another thread interrupt it.
    std::unique_ptr<SQLiteConnection> connection;
    std::mutex handleMutex;
    // Work is numbered as it is sent. Work numbered below `stopBelow` is
    // abandoned: its statements are interrupted or never start.
    std::atomic<std::uint64_t> running{0};
    std::atomic<std::uint64_t> stopBelow{0};
    // The name this database is open under; guarded by the plugin's mutex.
    std::string claimedBy;

    bool abandoned() const { return running.load() < stopBelow.load(); }
    void setConnection(std::unique_ptr<SQLiteConnection> c) {
        std::lock_guard lock(handleMutex);
        connection = std::move(c);
        if (connection) connection->setStopCheck([this] { return abandoned(); });
    }
    // Abandons the work numbered below `serial` and interrupts what runs.
    void stopWorkBelow(std::uint64_t serial) {
        std::uint64_t current = stopBelow.load();
        while (current < serial && !stopBelow.compare_exchange_weak(current, serial)) {}
        std::lock_guard lock(handleMutex);
        if (connection) connection->interrupt();
    }
};

SQLitePlugin::SQLitePlugin(LTNWebViewEngineProtocol* engine) : LTNPlugin(engine) {
    addAction("echoStringValue", &SQLitePlugin::echoStringValue);
    addAction("open", &SQLitePlugin::open);
    addAction("close", &SQLitePlugin::close);
    addAction("delete", &SQLitePlugin::deleteDatabase);
    addAction("backgroundExecuteSqlBatch", &SQLitePlugin::backgroundExecuteSqlBatch);
    addAction("executeSql", &SQLitePlugin::executeSql);
}

// Queued work keeps the plugin alive, so by now every queue is idle; the
// databases close their connections as they go.
SQLitePlugin::~SQLitePlugin() = default;

void SQLitePlugin::stopAllWork() {
    const std::uint64_t below = nextSerial_.load() + 1;
    std::lock_guard lock(mutex_);
    for (const auto& [file, db] : databases_) db->stopWorkBelow(below);
}

void SQLitePlugin::drainDatabaseWork() { databasePool().drain(); }

// A close or delete runs after the work sent before it, which pages that do
// not wait for their writes rely on; work still running after a moment (SQL
// that never ends) is interrupted so the close can happen.
void SQLitePlugin::stopWorkAfterGrace(const std::shared_ptr<Database>& db, std::uint64_t serial) {
    std::weak_ptr<Database> weak = db;
    MainLoop::postAfter(kCloseGraceMs, [weak, serial] {
        if (auto d = weak.lock()) d->stopWorkBelow(serial);
    });
}

// The page that sent the work is gone: its statements stop, and the
// connections stay open for the next page.
void SQLitePlugin::onReset() { stopAllWork(); }

// The host is closing: nothing may keep it waiting.
void SQLitePlugin::dispose() {
    stopAllWork();
    drainDatabaseWork();
    LTNPlugin::dispose();
}

void SQLitePlugin::pluginInitialize() {
    if (!viewController()) return;
    const AppPaths& paths = viewController()->appPaths();
    locations_["docs"] = paths.documents();
    locations_["libs"] = paths.library();

    const fs::path noSync = paths.library() / "LocalDatabase";
    std::error_code ec;
    if (!fs::is_directory(noSync, ec)) {
        fs::create_directory(noSync, ec);
        if (ec) {
            logf(text::kNoSyncFolderLog, noSync.string());
            return;
        }
    }
    if (!setExcludedFromBackup(noSync, true)) {
        logf(text::kNoBackupFlagLog, std::strerror(errno));
        return;
    }
    locations_["nosync"] = noSync;
}

std::optional<fs::path> SQLitePlugin::locationFolder(const std::string& key) const {
    auto it = locations_.find(key);
    if (it == locations_.end()) return std::nullopt;
    return it->second;
}

std::optional<fs::path> SQLitePlugin::databaseFile(const Value* name, const Value* location) const {
    // Longer names cannot be files, and are not copied around.
    constexpr std::size_t kMaxNameBytes = 255;
    if (!name || !name->is_string()) return std::nullopt;
    const std::string& text = name->get_ref<const std::string&>();
    if (text.size() > kMaxNameBytes || !isPlainFileName(text)) return std::nullopt;
    const std::string key = !location ? std::string("docs") : location->is_string() ? location->get<std::string>() : "";
    auto folder = locationFolder(key);
    if (!folder) return std::nullopt;
    return confinedPath(*folder, text);
}

std::shared_ptr<SQLitePlugin::Database> SQLitePlugin::databaseFor(const fs::path& file) {
    auto& db = databases_[file];
    if (!db) db = std::make_shared<Database>(file);
    return db;
}

std::uint64_t SQLitePlugin::submit(const std::shared_ptr<Database>& db, const CommandPtr& command, Work work) {
    const std::uint64_t serial = ++nextSerial_;
    db->queue.submit([this, self = shared_from_this(), db, command, serial, work = std::move(work)] {
        db->running = serial;
        try {
            work(*db);
        } catch (const std::exception& e) {
            logf("ERROR: background work of Plugin '%@' failed: %@", className(), e.what());
            sendError(command, e.what());
        }
    });
    return serial;
}

void SQLitePlugin::releaseClaim(const std::string& name, std::uint64_t claim) {
    std::lock_guard lock(mutex_);
    auto it = openNames_.find(name);
    if (it == openNames_.end() || it->second.id != claim) return;
    it->second.db->claimedBy.clear();
    openNames_.erase(it);
}

void SQLitePlugin::echoStringValue(const CommandPtr& command) {
    const Value* value = member(firstDictionary(command), "value");
    if (!value) return sendOk(command);
    auto echo = [this, command, value] { sendOk(command, value->is_string() ? *value : Value(describe(*value))); };
    const bool small = value->is_primitive() && (!value->is_string() || value->get_ref<const std::string&>().size() <= kInlineEchoBytes);
    if (small) return echo();
    runInBackground(command, echo);
}

void SQLitePlugin::open(const CommandPtr& command) {
    if (sqlite3_threadsafe() == 0) {
        logLine(text::kNotThreadsafe);
        return sendError(command, text::kNotThreadsafe);
    }
    const Value& args = firstDictionary(command);
    const Value* name = member(args, "name");
    const auto file = databaseFile(name, member(args, "dblocation"));
    if (!file) {
        logLine(text::kOpenNameMissingLog);
        return sendError(command, text::kOpenNameMissing);
    }
    const std::string dbName = name->get<std::string>();
    std::shared_ptr<Database> db;
    std::uint64_t claim = 0;
    {
        std::lock_guard lock(mutex_);
        db = databaseFor(*file);
        // One connection per name, and one name per file.
        if (openNames_.count(dbName) || !db->claimedBy.empty()) {
            logf(text::kAlreadyOpenLog, file->string(), dbName);
            return sendError(command, text::kAlreadyOpen);
        }
        claim = ++nextClaim_;
        openNames_[dbName] = Claim{db, claim};
        db->claimedBy = dbName;
    }
    std::vector<fs::path> folders;
    for (const auto& [key, folder] : locations_) folders.push_back(folder);
    submit(db, command, [this, command, dbName, claim, folders](Database& d) {
        SQLiteConnection::OpenFailure failure = SQLiteConnection::OpenFailure::None;
        if (!d.connection) d.setConnection(SQLiteConnection::open(d.file, folders, failure));
        if (!d.connection) {
            releaseClaim(dbName, claim);
            return sendError(command, failure == SQLiteConnection::OpenFailure::SelfTestFailed ? text::kUnableToOpenWithKey
                                                                                                : text::kUnableToOpen);
        }
        sendOk(command, text::kOpened);
    });
}

void SQLitePlugin::close(const CommandPtr& command) {
    const std::string* name = stringMember(&firstDictionary(command), "path");
    if (!name) return sendError(command, text::kPathMissing);
    std::shared_ptr<Database> db;
    {
        std::lock_guard lock(mutex_);
        auto it = openNames_.find(*name);
        if (it == openNames_.end()) return sendError(command, text::kNotOpen);
        db = it->second.db;
        db->claimedBy.clear();
        openNames_.erase(it);
    }
    const std::uint64_t serial = submit(db, command, [this, command](Database& d) {
        if (!d.connection) return sendError(command, text::kNotOpen);
        d.setConnection(nullptr);
        sendOk(command, text::kClosed);
    });
    stopWorkAfterGrace(db, serial);
}

void SQLitePlugin::deleteDatabase(const CommandPtr& command) {
    const Value& args = firstDictionary(command);
    const Value* name = member(args, "path");
    if (!name || !name->is_string()) return sendError(command, text::kPathMissing);
    const auto file = databaseFile(name, member(args, "dblocation"));
    if (!file) {
        logLine(text::kDeleteNoPathLog);
        return sendError(command, text::kDeleteNoPath);
    }
    std::shared_ptr<Database> db;
    {
        std::lock_guard lock(mutex_);
        db = databaseFor(*file);
        // The open connection of this very file (whatever name it has) goes
        // with it; a database of the same name elsewhere is left alone.
        if (!db->claimedBy.empty()) {
            openNames_.erase(db->claimedBy);
            db->claimedBy.clear();
        }
    }
    const std::uint64_t serial = submit(db, command, [this, command](Database& d) {
        // Closing first: writes of an open connection to a removed file would be lost.
        d.setConnection(nullptr);
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(d.file, ec))) return sendError(command, text::kDoesNotExist);
        std::string error;
        bool removed = removeFile(d.file, error);
        for (const char* suffix : kCompanionSuffixes) {
            fs::path companion = d.file;
            companion += suffix;
            if (removed) removed = removeFile(companion, error);
        }
        if (!removed) return sendError(command, fmt(text::kUnableToDelete, error));
        sendOk(command, text::kDeleted);
    });
    stopWorkAfterGrace(db, serial);
}

void SQLitePlugin::sendItems(const CommandPtr& command, bool asJson, Value items) const {
    sendOk(command, asJson ? Value(dumpJson(items)) : std::move(items));
}

void SQLitePlugin::sendStatementError(const CommandPtr& command, bool asJson, const char* message) const {
    sendError(command, asJson ? dumpJson(Value(message)) : std::string(message));
}

void SQLitePlugin::backgroundExecuteSqlBatch(const CommandPtr& command) {
    // Read in place: a batch can hold thousands of statements.
    const Value& args = firstDictionary(command);
    const bool asJson = wantsJsonText(args);
    static const Value kNoStatements = Value::array();
    const Value* found = member(args, "executes");
    // Points into the command, which the task below keeps alive: no copy.
    const Value* executes = found && found->is_array() ? found : &kNoStatements;
    const std::string* name = stringMember(member(args, "dbargs"), "dbname");
    if (!name) return sendItems(command, asJson, errorItems(*executes, text::kPathMissing));
    std::shared_ptr<Database> db;
    {
        std::lock_guard lock(mutex_);
        auto it = openNames_.find(*name);
        if (it == openNames_.end()) return sendItems(command, asJson, errorItems(*executes, text::kNoSuchDatabase));
        db = it->second.db;
    }
    submit(db, command, [this, command, asJson, executes](Database& d) {
        if (!d.connection) return sendItems(command, asJson, errorItems(*executes, text::kNoSuchDatabase));
        // Once the work is abandoned, the connection answers the statements
        // not yet run as interrupted; a transaction the batch opened goes.
        if (asJson) {
            std::string items = "[";
            for (const Value& statement : *executes) {
                if (items.size() > 1) items += ',';
                appendBatchItem(items, d.connection->executeAsJson(statement));
            }
            items += ']';
            if (d.abandoned()) d.connection->rollBackOpenTransaction();
            return sendOk(command, std::move(items));
        }
        Value items = Value::array();
        for (const Value& statement : *executes) items.push_back(batchItem(d.connection->execute(statement)));
        if (d.abandoned()) d.connection->rollBackOpenTransaction();
        sendOk(command, std::move(items));
    });
}

void SQLitePlugin::executeSql(const CommandPtr& command) {
    const Value& args = firstDictionary(command);
    const bool asJson = wantsJsonText(args);
    const std::string* name = stringMember(member(args, "dbargs"), "dbname");
    if (!name) return sendStatementError(command, asJson, text::kPathMissing);
    std::shared_ptr<Database> db;
    {
        std::lock_guard lock(mutex_);
        auto it = openNames_.find(*name);
        if (it == openNames_.end()) return sendStatementError(command, asJson, text::kNoSuchDatabase);
        db = it->second.db;
    }
    // The statement is read in place by the work, which keeps the command.
    static const Value kNoStatement;
    const Value* found = member(args, "ex");
    const Value* statement = found ? found : &kNoStatement;
    submit(db, command, [this, command, asJson, statement](Database& d) {
        if (!d.connection) return sendStatementError(command, asJson, text::kNoSuchDatabase);
        if (asJson) {
            auto outcome = d.connection->executeAsJson(*statement);
            const auto status = outcome.ok ? LTNCommandStatus::Ok : LTNCommandStatus::Error;
            return sendResult(LTNPluginResult(status, Value(std::move(outcome.json))), command);
        }
        auto outcome = d.connection->execute(*statement);
        sendResult(LTNPluginResult(outcome.ok ? LTNCommandStatus::Ok : LTNCommandStatus::Error, std::move(outcome.message)),
                   command);
    });
}

}  // namespace ltn
