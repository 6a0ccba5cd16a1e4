#pragma once
// Page databases: SQLite files by name in the application's Documents
// ("docs"), Library ("libs") or Library/LocalDatabase ("nosync") folder.
// Every piece of work on one database (open, statements, close, delete)
// runs in order on that database's own serial queue, on a pool kept for
// databases; different databases run in parallel. A page reset and the
// host's exit interrupt the statements sent before them; close and delete
// do so when those still run after a grace time.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/LTNPlugin.hpp"

namespace ltn {

class SQLitePlugin : public LTNPlugin {
    LTN_PLUGIN_CLASS(SQLitePlugin)

public:
    explicit SQLitePlugin(LTNWebViewEngineProtocol* engine);
    ~SQLitePlugin() override;
    void pluginInitialize() override;
    void onReset() override;
    void dispose() override;
    // Waits until the database work sent so far, of every instance, has run.
    static void drainDatabaseWork();
    // How long a close or delete lets the statements sent before it run.
    static constexpr unsigned kCloseGraceMs = 3000;

    void echoStringValue(const CommandPtr& command);
    void open(const CommandPtr& command);
    void close(const CommandPtr& command);
    void deleteDatabase(const CommandPtr& command);  // action "delete"
    void backgroundExecuteSqlBatch(const CommandPtr& command);
    void executeSql(const CommandPtr& command);

private:
    // The folder of a location key, when that location is available.
    std::optional<std::filesystem::path> locationFolder(const std::string& key) const;
    struct Database;
    using Work = std::function<void(Database&)>;

    // The resolved file of a database name in a location; nothing when the
    // name is not a plain file name or the location is unknown.
    std::optional<std::filesystem::path> databaseFile(const Value* name, const Value* location) const;
    std::shared_ptr<Database> databaseFor(const std::filesystem::path& file);  // caller holds mutex_
    // Runs `work` on the database's queue with this plugin kept alive;
    // answers the number the work was given.
    std::uint64_t submit(const std::shared_ptr<Database>& db, const CommandPtr& command, Work work);
    // Abandons all work sent so far, on every database.
    void stopAllWork();
    // Abandons the database's work numbered below `serial` once the grace
    // time is over, if it still runs.
    static void stopWorkAfterGrace(const std::shared_ptr<Database>& db, std::uint64_t serial);
    void releaseClaim(const std::string& name, std::uint64_t claim);
    // Answers of the statement actions, as values or (answerAsJson) as JSON text.
    void sendItems(const CommandPtr& command, bool asJson, Value items) const;
    void sendStatementError(const CommandPtr& command, bool asJson, const char* message) const;

    std::map<std::string, std::filesystem::path> locations_;  // fixed after pluginInitialize

    std::mutex mutex_;
    // Every database touched, by resolved file: each keeps its queue.
    std::map<std::filesystem::path, std::shared_ptr<Database>> databases_;
    // Names claimed by an open, in the order the page sent its commands;
    // statements find their database here.
    struct Claim {
        std::shared_ptr<Database> db;
        std::uint64_t id = 0;
    };
    std::map<std::string, Claim> openNames_;
    std::uint64_t nextClaim_ = 0;
    std::atomic<std::uint64_t> nextSerial_{0};
};

}  // namespace ltn
