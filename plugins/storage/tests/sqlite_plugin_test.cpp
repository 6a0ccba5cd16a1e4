/*
 * Drives the SQLite plugin through the calls a page would send and checks its answers, the files
 * on disk and the state the connection is left in. Small builders make the statements and the
 * expected results, and the fixture wraps the plugin's actions around one test app per test.
 * Status 1 means success and 9 failure, but a batch answers 1 and carries its errors inside its
 * items. Tests about order and interruption send several commands without waiting, then call
 * settle before they look the answers up by id. Statements need a database that was opened by name
 * first.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "support/PluginCalls.hpp"
#include "bridge/LTNNotificationNames.hpp"
#include "platform/Log.hpp"
#include "platform/NotificationCenter.hpp"
#include "plugins/storage/SQLitePlugin.hpp"

namespace ltn {
namespace {
using namespace test;
namespace fs = std::filesystem;

// The feature name is the one the calls below address, and the param repeats the name of the class
// that SetUp registers.
constexpr const char* kConfig = R"(<widget id="org.lanthorn.sqlitetest">
    <feature name="SQLitePlugin"><param name="ios-package" value="SQLitePlugin"/></feature>
</widget>)";

// Answers are compared with these texts in full, so rewording a message in the plugin fails the
// tests that use it.
constexpr const char* kPathMissing = "INTERNAL PLUGIN ERROR: You must specify database path";
constexpr const char* kNameMissing = "INTERNAL PLUGIN ERROR: open with database name missing";
// executeSql answers this as its whole message with status 9, while a batch repeats it once per
// statement and still answers 1.
constexpr const char* kNoSuchDatabase = "INTERNAL PLUGIN ERROR: No such database, you must open it first";
// Long enough that a statement of another batch would land inside it.
constexpr const char* kSlowQuery =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 300000) SELECT count(*) AS n FROM c";

// Builds one statement of a batch. A null params leaves the key out, so a text alone gives an
// object with just sql; an empty array would still be sent.
Value st(const std::string& sql, Value params = nullptr) {
    Value s{{"sql", sql}};
    if (!params.is_null()) s["params"] = std::move(params);
    return s;
}

Value success(Value result) { return Value{{"type", "success"}, {"result", std::move(result)}}; }
// The same error stands under both keys, so the argument is copied twice and not moved. It is an
// object with code and message when running the SQL failed, and a plain string for errors such as
// a missing path or a database that is not open.
Value failure(Value error) { return Value{{"type", "error"}, {"error", error}, {"result", error}}; }
// Leaving insertId out matters because results are compared whole: a CREATE or SELECT in the
// shapes test must not have the key, while an INSERT or UPDATE that changed a row must.
Value resultSet(Value rows, std::int64_t affected, std::optional<std::int64_t> insertId = std::nullopt) {
    Value r{{"rows", std::move(rows)}, {"rowsAffected", affected}};
    if (insertId) r["insertId"] = *insertId;
    return r;
}

// Gives each test a fresh app with the plugin loaded, plus shortcuts that build the nested
// arguments and wait for the answer.
class SQLitePluginTest : public ::testing::Test {
protected:
    // The plugin type is registered before the app loads. Whatever loading queued on the main loop
    // is run and the scripts recorded so far are dropped, so that a test starts with an empty
    // list.
    void SetUp() override {
        app.factory.add<SQLitePlugin>();
        app.load();
        MainLoop::runPending();
        app.engine()->scripts.clear();
    }

    // Actions take an array with one argument object, which is added here so that tests can write
    // the bare object.
    Answer call(const std::string& action, Value args) {
        return calls.call("SQLitePlugin", action, Value::array({std::move(args)}));
    }
    // Without a location the dblocation key is absent, and the database file then lands in the
    // documents folder.
    Answer open(const std::string& name, Value location = nullptr) {
        Value args{{"name", name}};
        if (!location.is_null()) args["dblocation"] = std::move(location);
        return call("open", std::move(args));
    }
    // The name sits one level down, under dbargs, and the whole is wrapped in an array already.
    // Pass it to calls.call or calls.send directly; going through call() would wrap it twice.
    Value batchArgs(const std::string& db, Value statements) {
        return Value::array({Value{{"dbargs", {{"dbname", db}}}, {"executes", std::move(statements)}}});
    }
    // The items of a batch, which as a whole always succeeds.
    Value batch(const std::string& db, Value statements) {
        Answer a = calls.call("SQLitePlugin", "backgroundExecuteSqlBatch", batchArgs(db, std::move(statements)));
        EXPECT_EQ(a.status, 1);
        return a.message;
    }
    // The first row of a one-statement query.
    Value queryRow(const std::string& db, const std::string& sql) {
        Value items = batch(db, Value::array({st(sql)}));
        // This has to be an EXPECT, since ASSERT macros cannot be used in a function that returns
        // a value. A failing query is therefore reported with its text and the function carries
        // on.
        EXPECT_EQ(items[0]["type"], "success") << sql << ": " << items.dump();
        const Value& rows = items[0]["result"]["rows"];
        // A query without rows gives a null Value, so a comparison with an expected row fails
        // instead of indexing an empty array.
        return rows.empty() ? Value() : rows[0];
    }
    // Database work runs on a pool of its own.
    void settle() {
        // Each round first finishes the database work and then lets the calls settle. The second
        // round picks up work that was started only while the first one was being settled.
        for (int i = 0; i < 2; ++i) {
            SQLitePlugin::drainDatabaseWork();
            calls.settle();
        }
    }
    fs::path documents() const { return app.paths->documents(); }
    fs::path library() const { return app.paths->library(); }

    // calls refers to app, so app must be declared first: members are built in this order and
    // destroyed in reverse.
    TestApp app{kConfig};
    PluginCalls calls{app};
};

// Both checks are EXPECTs, so a wrong status still shows the wrong message beside it and the test
// goes on.
void expectAnswer(const Answer& a, int status, const Value& message) {
    EXPECT_EQ(a.status, status) << a.message.dump();
    EXPECT_EQ(a.message, message);
}

// Follows one name through open, close and delete, repeating each step to pin the answer for a
// database already in that state, then tries the locations.
TEST_F(SQLitePluginTest, OpenCloseAndDeleteAnswerAsPagesExpect) {
    LogCapture log;
    expectAnswer(open("a.db"), 1, "Database opened");
    EXPECT_TRUE(fs::exists(documents() / "a.db"));
    expectAnswer(open("a.db"), 9, "INTERNAL PLUGIN ERROR: database already open");
    EXPECT_TRUE(log.contains("INTERNAL PLUGIN ERROR: database already open for db name: " + (documents() / "a.db").string() +
                             " (db file name: a.db)"));
    // One name is one database, whatever location a second open names.
    expectAnswer(open("a.db", "libs"), 9, "INTERNAL PLUGIN ERROR: database already open");
    expectAnswer(call("close", {{"path", "a.db"}}), 1, "DB closed");
    expectAnswer(call("close", {{"path", "a.db"}}), 9, "INTERNAL PLUGIN ERROR: Specified db was not open");
    expectAnswer(call("close", Value::object()), 9, kPathMissing);
    // The database was closed above, so this removes a file no connection uses. Deleting an open
    // one is covered by a test of its own.
    expectAnswer(call("delete", {{"path", "a.db"}}), 1, "DB deleted");
    EXPECT_FALSE(fs::exists(documents() / "a.db"));
    expectAnswer(call("delete", {{"path", "a.db"}}), 9, "The database does not exist on that path");
    expectAnswer(call("delete", Value::object()), 9, kPathMissing);

    // libs maps to the library folder itself and nosync to LocalDatabase below it. An unknown
    // location is refused with the same message as a missing name.
    expectAnswer(open("b.db", "libs"), 1, "Database opened");
    EXPECT_TRUE(fs::exists(library() / "b.db"));
    expectAnswer(open("c.db", "nosync"), 1, "Database opened");
    EXPECT_TRUE(fs::exists(library() / "LocalDatabase" / "c.db"));
    expectAnswer(open("d.db", "elsewhere"), 9, kNameMissing);
    expectAnswer(call("echoStringValue", {{"value", "hello"}}), 1, "hello");
}

TEST_F(SQLitePluginTest, DatabaseNamesAreFileNamesNeverPaths) {
    // The list mixes strings that are no plain file name with values that are no strings. The
    // explicit length 7 keeps the zero byte and the .db behind it; built from the bare literal,
    // the string would end at nul and be an ordinary name.
    const Value names[] = {"", ".", "..", "../escape.db", "sub/x.db", (app.dir.path() / "abs.db").string(),
                           std::string("nul\0.db", 7), 42, Value::array({"a"})};
    LogCapture log;
    for (const Value& name : names) {
        SCOPED_TRACE(name.dump());
        expectAnswer(call("open", {{"name", name}}), 9, kNameMissing);
        // Delete tells the two kinds apart: 42 and the array count as no path given, while a
        // string such as ../escape.db counts as a path that is not valid. Open answers both kinds
        // alike.
        expectAnswer(call("delete", {{"path", name}}),
                     9, name.is_string() ? "INTERNAL PLUGIN ERROR: delete with no valid database path found" : kPathMissing);
    }
    expectAnswer(call("open", Value::object()), 9, kNameMissing);
    // The log line has a prefix the answer lacks, so it is looked for separately.
    EXPECT_TRUE(log.contains("INTERNAL PLUGIN ERROR (NOT EXPECTED): open with database name missing"));
    EXPECT_TRUE(log.contains("INTERNAL PLUGIN ERROR (NOT EXPECTED): delete with no valid database path found"));
    // A right answer is not enough: these check that no file or folder was made at the places the
    // names point to.
    EXPECT_FALSE(fs::exists(app.paths->dataRoot() / "escape.db"));
    EXPECT_FALSE(fs::exists(app.dir.path() / "abs.db"));
    EXPECT_FALSE(fs::exists(documents() / "sub"));

    // A link left in the folder is not followed out of it.
    fs::create_symlink(app.dir.path() / "target.db", documents() / "link.db");
    // The link's target does not exist, so following the link would create it. That makes the
    // missing target below proof that the link was not followed.
    expectAnswer(open("link.db"), 9, kNameMissing);
    EXPECT_FALSE(fs::exists(app.dir.path() / "target.db"));
}

TEST_F(SQLitePluginTest, BatchItemsHaveTheExactResultShapes) {
    ASSERT_EQ(open("shapes.db").status, 1);
    // The statements share one connection, and the expected values build on that. The failed
    // second 'ada' uses up no id, so 'eve' gets 3 after 'bob' got 2, and the UPDATE in between
    // reports 2 again.
    Value items = batch("shapes.db", Value::array({
        st("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT UNIQUE, score REAL, data BLOB)"),
        st("INSERT INTO t(name, score) VALUES(?, ?)", Value::array({"ada", 1.5})),
        st("INSERT INTO t(name) VALUES('bob')"),
        st("SELECT id, name, score, data FROM t ORDER BY id"),
        st("SELEC nonsense"),
        st("INSERT INTO t(name) VALUES('ada')"),
        st("UPDATE t SET score = 2 WHERE name = 'bob'"),
        st("SELECT 1 AS a, 2 AS a"),
        st("INSERT INTO t(name) VALUES('eve'); DELETE FROM t"),
        st("SELECT x'C328' AS bad, x'616263' AS good, 'text' AS t"),
        Value{{"params", Value::array()}},
        st("   -- only a comment"),
    }));
    // Item i answers statement i, failures included, so one bad statement neither stops the batch
    // nor shifts the later items. Of two columns with the same name the later value stays, hence a
    // is 2. In x'C328' the byte 28 cannot follow C3 in UTF-8, while x'616263' reads as abc.
    const Value expected = Value::array({
        success(resultSet(Value::array(), 0)),
        success(resultSet(Value::array(), 1, 1)),
        success(resultSet(Value::array(), 1, 2)),
        success(resultSet(Value::array({{{"id", 1}, {"name", "ada"}, {"score", 1.5}, {"data", nullptr}},
                                        {{"id", 2}, {"name", "bob"}, {"score", nullptr}, {"data", nullptr}}}),
                          0)),
        failure({{"code", 5}, {"message", "near \"SELEC\": syntax error"}}),
        failure({{"code", 6}, {"message", "UNIQUE constraint failed: t.name"}}),
        // The connection's last insert id, reported because a row changed.
        success(resultSet(Value::array(), 1, 2)),
        success(resultSet(Value::array({{{"a", 2}}}), 0)),
        success(resultSet(Value::array(), 1, 3)),
        // Bytes that are not UTF-8 have no text form and are left out.
        success(resultSet(Value::array({{{"good", "abc"}, {"t", "text"}}}), 0)),
        failure("INTERNAL PLUGIN ERROR: You must specify a sql query to execute"),
        success(resultSet(Value::array(), 0)),
    });
    // Stops here on a different count, because the loop below indexes both arrays with the same i.
    ASSERT_EQ(items.size(), expected.size());
    for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i], expected[i]) << "statement " << i;
    // Only the first statement of a text runs.
    EXPECT_EQ(queryRow("shapes.db", "SELECT count(*) AS n FROM t"), Value({{"n", 3}}));
}

TEST_F(SQLitePluginTest, ParametersBindByTheirJsonKind) {
    ASSERT_EQ(open("bind.db").status, 1);
    // The columns have no declared type, so SQLite converts nothing on storing and typeof shows
    // how each value was bound. An array or object is bound as its JSON text, and the largest
    // unsigned 64-bit number, being beyond SQLite's signed integers, as a real.
    Value items = batch("bind.db", Value::array({
        st("CREATE TABLE p(a, b, c, d, e, f, g, h)"),
        st("INSERT INTO p VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
           Value::array({true, 3, 3.5, "text", nullptr, Value::array({1, "x"}), Value{{"k", 1}},
                         std::numeric_limits<std::uint64_t>::max()})),
        st("SELECT typeof(a) AS ta, a, typeof(b) AS tb, b, typeof(c) AS tc, typeof(d) AS td, d, typeof(e) AS te, "
           "typeof(f) AS tf, f, g, typeof(h) AS th FROM p"),
        st("SELECT ?", Value::array({1, 2})),
    }));
    EXPECT_EQ(items[2]["result"]["rows"][0], Value({{"ta", "real"}, {"a", 1.0}, {"tb", "integer"}, {"b", 3},
                                                    {"tc", "real"}, {"td", "text"}, {"d", "text"}, {"te", "null"},
                                                    {"tf", "text"}, {"f", "[1,\"x\"]"}, {"g", "{\"k\":1}"},
                                                    {"th", "real"}}));
    // The kind is checked apart from the value: the bound true must come back as a floating-point
    // number, not as an integer 1 or a boolean.
    EXPECT_TRUE(items[2]["result"]["rows"][0]["a"].is_number_float());
    // One placeholder with two parameters fails on the second bind; the surplus value is not
    // silently dropped.
    EXPECT_EQ(items[3], failure({{"code", 0}, {"message", "column index out of range"}}));
}

// The page API's compact rows (value arrays in column order, objects where
// a column is left out) turned back into row dictionaries.
Value expandedResult(Value result) {
    // Errors and results without a column list pass through unchanged, so callers can hand over
    // either kind of answer.
    if (!result.is_object() || !result.contains("columns")) return result;
    // A copy, because the columns key is erased from the result before it is returned.
    const Value columns = result["columns"];
    Value rows = Value::array();
    for (const Value& row : result["rows"]) {
        if (!row.is_array()) {
            rows.push_back(row);
            continue;
        }
        Value dict = Value::object();
        // Columns id and v with the row [1, 2.5] give id 1 and v 2.5. Where a name occurs twice
        // the later value overwrites the earlier one, which is also how the plain answer treats
        // duplicates.
        for (std::size_t i = 0; i < columns.size(); ++i) dict[columns[i].get<std::string>()] = row[i];
        rows.push_back(std::move(dict));
    }
    result.erase("columns");
    result["rows"] = std::move(rows);
    return result;
}

TEST_F(SQLitePluginTest, AnswersAsJsonTextHoldTheSameRowsAndErrors) {
    ASSERT_EQ(open("text.db").status, 1);
    batch("text.db", Value::array({st("CREATE TABLE t(id INTEGER PRIMARY KEY, v)"),
                                   st("INSERT INTO t(v) VALUES(1), (2.5), ('q\"uote\\ \n\t\u0001 \u00e9'), (NULL), "
                                      "(x'C328'), (x'616263'), (9223372036854775807), (1e999), (-0.0)")}));
    const char* queries[] = {
        "SELECT id, v, typeof(v) AS t FROM t ORDER BY id",
        "SELECT 1 AS a, 2 AS a, x'FF' AS a",
        "SELECT x'FF' AS gone, 'kept' AS \"odd \"\"name\"\"\", v FROM t WHERE id = 5",
        "SELECT * FROM t WHERE 0",
        "INSERT INTO t(v) VALUES(?)",
        "SELECT * FROM nowhere",
        "SELECT ?",
    };
    for (const char* sql : queries) {
        SCOPED_TRACE(sql);
        const Value statement = st(sql, Value::array({"param"}));
        const Value args{{"dbargs", {{"dbname", "text.db"}}}, {"ex", statement}};
        // The same statement is sent twice, differing in this flag alone, so that the parsed text
        // can be compared with the plain answer.
        Value asText = args;
        asText["answerAsJson"] = true;
        const Answer plain = call("executeSql", args);
        const Answer text = call("executeSql", asText);
        ASSERT_TRUE(text.message.is_string()) << text.message.dump();
        auto parsed = parseJson(text.message.get<std::string>());
        ASSERT_TRUE(parsed.value);
        EXPECT_EQ(text.status, plain.status);
        // The plain answer of the INSERT came first; the text one added the next row.
        if (std::string_view(sql).rfind("INSERT", 0) == 0) {
            // The table starts with nine rows, so the plain call inserts id 10 and the text call
            // id 11. The two answers cannot be equal, and the batch comparison further down is
            // skipped for the same reason.
            EXPECT_EQ((*parsed.value)["insertId"], plain.message["insertId"].get<std::int64_t>() + 1);
            continue;
        }
        EXPECT_EQ(expandedResult(*parsed.value), plain.message);

        // Takes the argument object out of the array batchArgs puts around it, so that the flag
        // can be added beside dbargs and executes; the call below wraps it again.
        Value batchText = batchArgs("text.db", Value::array({statement}))[0];
        batchText["answerAsJson"] = true;
        const Answer items = calls.call("SQLitePlugin", "backgroundExecuteSqlBatch", Value::array({batchText}));
        ASSERT_TRUE(items.message.is_string());
        Value item = parseJson(items.message.get<std::string>()).value.value_or(Value());
        // Just the result inside a successful item can have the compact form, so it is expanded in
        // place and the rest of the item is compared as it came.
        if (item[0]["type"] == "success") item[0]["result"] = expandedResult(item[0]["result"]);
        EXPECT_EQ(item[0], batch("text.db", Value::array({statement}))[0]);
    }
    // Errors before the database is reached are JSON texts too.
    const Answer missing = call("executeSql", {{"dbargs", {{"dbname", "nope.db"}}}, {"ex", st("SELECT 1")}, {"answerAsJson", true}});
    // The expected message is the JSON form of a string, quotation marks included, and not the
    // bare text.
    expectAnswer(missing, 9, dumpJson(Value(kNoSuchDatabase)));
    const Answer missingBatch = calls.call(
        "SQLitePlugin", "backgroundExecuteSqlBatch",
        Value::array({{{"dbargs", {{"dbname", "nope.db"}}}, {"executes", Value::array({st("SELECT 1")})}, {"answerAsJson", true}}}));
    // The status stays 1 here, as for a plain batch: the error is inside the one item of the
    // array.
    expectAnswer(missingBatch, 1, dumpJson(Value::array({failure(kNoSuchDatabase)})));
}

TEST_F(SQLitePluginTest, RepeatedWritesStartFreshEachTime) {
    ASSERT_EQ(open("again.db").status, 1);
    // The same INSERT text is used again and again around events that could spoil a kept
    // statement: a missing parameter, a constraint error, a schema change and many other writes.
    Value statements = Value::array({st("CREATE TABLE r(k PRIMARY KEY, v)")});
    const char* insert = "INSERT INTO r(k, v) VALUES(?, ?)";
    statements.push_back(st(insert, Value::array({"a", 1})));
    statements.push_back(st(insert, Value::array({"b"})));  // v unbound: NULL, not the last 1
    // Fails on the primary key as item 3. The next insert uses the same text and must run as if
    // nothing had happened.
    statements.push_back(st(insert, Value::array({"a", 2})));
    statements.push_back(st(insert, Value::array({"c", 3})));
    // Changes the table under the kept INSERT. The default also fills the rows already there,
    // which is why each row read back has w.
    statements.push_back(st("ALTER TABLE r ADD COLUMN w DEFAULT 'w'"));
    statements.push_back(st(insert, Value::array({"d", 4})));
    // More distinct writes than are kept.
    for (int i = 0; i < 40; ++i) statements.push_back(st("INSERT INTO r(k) VALUES('n" + std::to_string(i) + "')"));
    // Runs after forty other texts, so it must work whether or not its compiled form is still
    // kept.
    statements.push_back(st(insert, Value::array({"e", 5})));
    // A pragma is compiled afresh: its answer follows the setting.
    statements.push_back(st("PRAGMA synchronous"));
    statements.push_back(st("PRAGMA synchronous = NORMAL"));
    statements.push_back(st("PRAGMA synchronous"));
    Value items = batch("again.db", statements);
    EXPECT_EQ(items[3], failure({{"code", 6}, {"message", "UNIQUE constraint failed: r.k"}}));
    EXPECT_EQ(items[items.size() - 3]["result"]["rows"], Value::array({{{"synchronous", 3}}}));
    EXPECT_EQ(items[items.size() - 1]["result"]["rows"], Value::array({{{"synchronous", 1}}}));
    // The forty filler keys run from n0 to n39 and sort after 'n', so this condition leaves the
    // five rows written with the shared INSERT.
    Value rows = batch("again.db", Value::array({st("SELECT k, v, w FROM r WHERE k < 'n' ORDER BY k")}))[0]["result"]["rows"];
    EXPECT_EQ(rows, Value::array({{{"k", "a"}, {"v", 1}, {"w", "w"}},
                                  {{"k", "b"}, {"v", nullptr}, {"w", "w"}},
                                  {{"k", "c"}, {"v", 3}, {"w", "w"}},
                                  {{"k", "d"}, {"v", 4}, {"w", "w"}},
                                  {{"k", "e"}, {"v", 5}, {"w", "w"}}}));
    // Kept statements never hold the database: close and delete work at once.
    expectAnswer(call("close", {{"path", "again.db"}}), 1, "DB closed");
    // Succeeds right after the close, with the file gone although the INSERT ran many times on
    // that connection.
    expectAnswer(call("delete", {{"path", "again.db"}}), 1, "DB deleted");
}

TEST_F(SQLitePluginTest, BatchAndStatementErrorsUseThePluginCodes) {
    ASSERT_EQ(open("codes.db").status, 1);
    Value items = batch("codes.db", Value::array({
        st("CREATE TABLE big(b)"),
        st("PRAGMA max_page_count = 3"),
        st("INSERT INTO big VALUES(zeroblob(100000))"),
        st("ATTACH '/tmp/outside.db' AS o"),
    }));
    // The blob of 100000 bytes cannot fit in three pages, which hold 12288 bytes at SQLite's usual
    // page size of 4096, so the write fails because the database is full.
    EXPECT_EQ(items[2]["error"]["code"], 4) << items[2].dump();
    EXPECT_EQ(items[3]["error"]["code"], 0) << items[3].dump();

    // The single-statement action answers the statement's own result.
    Value ok = calls.call("SQLitePlugin", "executeSql",
                          Value::array({{{"dbargs", {{"dbname", "codes.db"}}}, {"ex", st("SELECT 7 AS n")}}}))
                   .message;
    // executeSql answers the bare result, without the type and result wrapper that batch items
    // have.
    EXPECT_EQ(ok, resultSet(Value::array({{{"n", 7}}}), 0));
    expectAnswer(calls.call("SQLitePlugin", "executeSql",
                            Value::array({{{"dbargs", {{"dbname", "codes.db"}}}, {"ex", st("SELECT * FROM nowhere")}}})),
                 9, Value{{"code", 5}, {"message", "no such table: nowhere"}});
    // The call has no ex either, and the answer still names the database: that check comes before
    // the statement is looked at.
    expectAnswer(calls.call("SQLitePlugin", "executeSql", Value::array({{{"dbargs", {{"dbname", "nope.db"}}}}})), 9,
                 kNoSuchDatabase);
    expectAnswer(calls.call("SQLitePlugin", "executeSql", Value::array({Value::object()})), 9, kPathMissing);

    // Batches against no database fail per statement; an empty batch is empty.
    EXPECT_EQ(batch("nope.db", Value::array({st("SELECT 1"), st("SELECT 2")})),
              Value::array({failure(kNoSuchDatabase), failure(kNoSuchDatabase)}));
    // With dbargs missing altogether the batch still succeeds as a whole and reports the missing
    // path for its one statement.
    Answer noName = calls.call("SQLitePlugin", "backgroundExecuteSqlBatch",
                               Value::array({{{"executes", Value::array({st("SELECT 1")})}}}));
    expectAnswer(noName, 1, Value::array({failure(kPathMissing)}));
    expectAnswer(calls.call("SQLitePlugin", "backgroundExecuteSqlBatch", Value::array({{{"dbargs", {{"dbname", "codes.db"}}}}})),
                 1, Value::array());
}

TEST_F(SQLitePluginTest, ConnectionsHaveTheSettingsPagesRelyOn) {
    ASSERT_EQ(open("settings.db").status, 1);
    // 3 is EXTRA for synchronous, and the 2 below is MEMORY for temp_store, so temporary tables do
    // not go to files.
    EXPECT_EQ(queryRow("settings.db", "PRAGMA synchronous"), Value({{"synchronous", 3}}));
    EXPECT_EQ(queryRow("settings.db", "PRAGMA temp_store"), Value({{"temp_store", 2}}));
    Value options = batch("settings.db", Value::array({st("PRAGMA compile_options")}))[0]["result"]["rows"];
    for (const char* option : {"ENABLE_FTS3", "ENABLE_FTS3_PARENTHESIS", "ENABLE_FTS4", "ENABLE_RTREE", "THREADSAFE=1"})
        EXPECT_NE(std::find(options.begin(), options.end(), Value({{"compile_options", option}})), options.end()) << option;

    // The checks below address statements by position, counted from 0. Add new ones at the end, or
    // renumber the indexes.
    Value items = batch("settings.db", Value::array({
        st("CREATE VIRTUAL TABLE f3 USING fts3(body)"),
        st("INSERT INTO f3(body) VALUES('apple banana'), ('apple cherry'), ('banana cherry')"),
        st("SELECT body FROM f3 WHERE f3 MATCH 'apple AND (banana OR cherry)' ORDER BY body"),
        st("CREATE VIRTUAL TABLE f4 USING fts4(body)"),
        st("INSERT INTO f4(body) VALUES('lantern light')"),
        st("SELECT body FROM f4 WHERE f4 MATCH 'light'"),
        st("CREATE VIRTUAL TABLE r USING rtree(id, minX, maxX, minY, maxY)"),
        st("INSERT INTO r VALUES(1, 0, 10, 0, 10), (2, 20, 30, 20, 30)"),
        st("SELECT id FROM r WHERE minX <= 5 AND maxX >= 5"),
        // Switched off per connection: SQL must not install tokenizer pointers or load code.
        st("SELECT fts3_tokenizer('simple', x'0000000000000000')"),
        st("SELECT load_extension('/usr/lib/x86_64-linux-gnu/libsqlite3.so.0')"),
        // Defensive mode: the schema cannot be written directly.
        st("PRAGMA writable_schema = ON"),
        st("UPDATE sqlite_master SET sql = 'x' WHERE name = 'r'"),
        // Settings of the whole process stay out of a page's reach.
        st("PRAGMA temp_store_directory = '" + app.dir.path().string() + "'"),
        st("PRAGMA temp_store_directory"),
        st("PRAGMA data_store_directory = '" + app.dir.path().string() + "'"),
        st("PRAGMA soft_heap_limit = 1"),
        st("PRAGMA hard_heap_limit = 1"),
        // Deprecated pragmas are no-ops: an INSERT still answers no rows.
        st("PRAGMA count_changes = ON"),
        st("CREATE TABLE plain(v)"),
        st("INSERT INTO plain VALUES('more')"),
    }));
    // The brackets in the search need the parenthesis option checked above. 'banana cherry' lacks
    // apple and is left out.
    EXPECT_EQ(items[2]["result"]["rows"], Value::array({{{"body", "apple banana"}}, {{"body", "apple cherry"}}}));
    EXPECT_EQ(items[5]["result"]["rows"], Value::array({{{"body", "lantern light"}}}));
    // Box 1 spans 0 to 10 in x and contains 5; box 2 begins at 20 and does not.
    EXPECT_EQ(items[8]["result"]["rows"], Value::array({{{"id", 1}}}));
    // Item 11, switching writable_schema on, is left out on purpose: its own answer does not
    // matter as long as the write in item 12 fails.
    for (int i : {9, 10, 12, 13, 14, 15, 16, 17}) EXPECT_EQ(items[i]["type"], "error") << i << ": " << items[i].dump();
    EXPECT_EQ(items[20], success(resultSet(Value::array(), 1, 1)));
    // This variable belongs to the SQLite library and is shared by every connection in the
    // process, so a value set by one page would reach the others.
    EXPECT_EQ(sqlite3_temp_directory, nullptr);
}

TEST_F(SQLitePluginTest, AttachAndVacuumIntoReachOnlyTheAppDatabaseFolders) {
    // The outside paths lie in the test's own folder but beyond the database folders. Files that
    // must not appear are checked after the loop, since an error answer alone would not show that
    // nothing was created.
    ASSERT_EQ(open("main.db").status, 1);
    const fs::path outside = app.dir.path() / "outside.db";
    const fs::path inside = library() / "inside.db";
    const fs::path vacuumOutside = app.dir.path() / "copy.db";
    const fs::path vacuumInside = documents() / "copy.db";
    fs::create_symlink(outside, documents() / "link.db");
    struct Case {
        std::string sql;
        Value params;
        bool allowed;
    } cases[] = {
        {"ATTACH '" + outside.string() + "' AS o", nullptr, false},
        {"ATTACH '" + (documents() / ".." / ".." / "outside.db").string() + "' AS o", nullptr, false},
        {"ATTACH 'relative.db' AS o", nullptr, false},
        {"ATTACH 'file:" + outside.string() + "' AS o", nullptr, false},
        {"ATTACH '" + (documents() / "link.db").string() + "' AS o", nullptr, false},
        // A name that is not a literal cannot be checked.
        {"ATTACH ? AS o", Value::array({inside.string()}), false},
        {"VACUUM INTO '" + vacuumOutside.string() + "'", nullptr, false},
        {"ATTACH ':memory:' AS m", nullptr, true},
        {"ATTACH '" + inside.string() + "' AS i", nullptr, true},
        {"VACUUM INTO '" + vacuumInside.string() + "'", nullptr, true},
    };
    for (const auto& c : cases) {
        // Each case is a batch of its own on the same connection, so a refused statement is
        // followed by others that must still work.
        Value item = batch("main.db", Value::array({st(c.sql, c.params)}))[0];
        EXPECT_EQ(item["type"], c.allowed ? "success" : "error") << c.sql << ": " << item.dump();
    }
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_FALSE(fs::exists(vacuumOutside));
    // A relative name would be resolved against the working directory of the process, so that is
    // where the file would have appeared.
    EXPECT_FALSE(fs::exists(fs::current_path() / "relative.db"));
    EXPECT_TRUE(fs::exists(inside));
    EXPECT_TRUE(fs::exists(vacuumInside));
}

TEST_F(SQLitePluginTest, DeleteClosesTheConnectionAndRemovesCompanionFiles) {
    ASSERT_EQ(open("wal.db").status, 1);
    Value items = batch("wal.db", Value::array({st("PRAGMA journal_mode = WAL"), st("CREATE TABLE t(v)"),
                                                st("INSERT INTO t VALUES(1)")}));
    EXPECT_EQ(items[0]["result"]["rows"], Value::array({{{"journal_mode", "wal"}}}));
    const fs::path file = documents() / "wal.db";
    // SQLite keeps these two files while a WAL database is open. They are asserted first, as their
    // absence after the delete would otherwise prove nothing.
    ASSERT_TRUE(fs::exists(file.string() + "-wal"));
    ASSERT_TRUE(fs::exists(file.string() + "-shm"));
    // A stale hot journal must not be replayed into the next database of this name.
    std::ofstream(file.string() + "-journal") << "stale";

    // No close comes before this: delete has to close the connection itself, and the batch below
    // confirms the name is no longer open.
    expectAnswer(call("delete", {{"path", "wal.db"}}), 1, "DB deleted");
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) EXPECT_FALSE(fs::exists(file.string() + suffix)) << suffix;
    EXPECT_EQ(batch("wal.db", Value::array({st("SELECT 1")})), Value::array({failure(kNoSuchDatabase)}));

    ASSERT_EQ(open("wal.db").status, 1);
    // A count of 0 shows the new database is empty, with nothing carried over from the deleted
    // one.
    EXPECT_EQ(queryRow("wal.db", "SELECT count(*) AS n FROM sqlite_master"), Value({{"n", 0}}));
}

TEST_F(SQLitePluginTest, DeleteReportsAFailedRemoval) {
    // A non-empty folder cannot be removed like a file (this works as root too).
    fs::create_directories(documents() / "stuck.db" / "inner");
    Answer a = call("delete", {{"path", "stuck.db"}});
    EXPECT_EQ(a.status, 9);
    // Tests that the message starts with this text. What follows the colon varies with the
    // system's reason and is not compared.
    EXPECT_EQ(a.message.get<std::string>().rfind("Unable to delete DB: stuck.db: ", 0), 0u) << a.message.dump();
    EXPECT_TRUE(fs::exists(documents() / "stuck.db"));
}

TEST_F(SQLitePluginTest, DeleteOfAnotherLocationLeavesTheOpenDatabaseAlone) {
    // Opened without a location, so the connection belongs to the file in documents, while the
    // file made below has the same name in the library folder.
    ASSERT_EQ(open("same.db").status, 1);
    batch("same.db", Value::array({st("CREATE TABLE t(v)"), st("INSERT INTO t VALUES('kept')")}));
    std::ofstream(library() / "same.db") << "";

    expectAnswer(call("delete", {{"path", "same.db"}, {"dblocation", "libs"}}), 1, "DB deleted");
    EXPECT_FALSE(fs::exists(library() / "same.db"));
    // Reading the row through the connection shows that it is still open and that its own file was
    // not the one removed.
    EXPECT_EQ(queryRow("same.db", "SELECT v FROM t"), Value({{"v", "kept"}}));
}

TEST_F(SQLitePluginTest, AFileThatIsNoDatabaseFailsTheSelfTest) {
    // 8192 bytes of x lack the header SQLite expects, so the file can be opened as a file but not
    // read as a database.
    std::ofstream(documents() / "junk.db") << std::string(8192, 'x');
    expectAnswer(open("junk.db"), 9, "Unable to open DB with key");
    // The failed open must not leave the name registered, or this would reach a useless
    // connection. The file can still be deleted below without ever having been open.
    EXPECT_EQ(batch("junk.db", Value::array({st("SELECT 1")})), Value::array({failure(kNoSuchDatabase)}));
    expectAnswer(call("delete", {{"path", "junk.db"}}), 1, "DB deleted");
}

TEST_F(SQLitePluginTest, BatchesOnOneDatabaseNeverInterleave) {
    ASSERT_EQ(open("busy.db").status, 1);
    batch("busy.db", Value::array({st("CREATE TABLE t(v)")}));
    // The answers to open and CREATE are not among the ids collected below, so recorded scripts
    // are dropped before the order is compared.
    app.engine()->scripts.clear();
    // Each rolled-back batch holds a transaction open for a while; a plain
    // insert of another batch running meanwhile would be rolled back with it.
    const Value rolledBack = Value::array({st("BEGIN"), st("INSERT INTO t VALUES('a')"), st(kSlowQuery), st("ROLLBACK")});
    const Value committed = Value::array({st("INSERT INTO t VALUES('b')")});
    std::vector<std::string> ids;
    constexpr int kRounds = 12;
    for (int i = 0; i < kRounds; ++i) {
        // Each round queues a transaction that will be undone and then a plain insert, without
        // waiting, which gives the insert a chance to fall inside the transaction.
        ids.push_back(calls.send("SQLitePlugin", "backgroundExecuteSqlBatch", batchArgs("busy.db", rolledBack)));
        ids.push_back(calls.send("SQLitePlugin", "backgroundExecuteSqlBatch", batchArgs("busy.db", committed)));
    }
    settle();
    // Answers must arrive in sending order. This also catches a missing answer, for which the loop
    // below would find no items to check.
    EXPECT_EQ(calls.answerOrder(), ids);
    for (const auto& id : ids) {
        // value_or returns a temporary, so the message is copied into a local before the loop;
        // ranging over a member of the temporary would leave the loop with a dead object.
        const Value items = calls.answer(id).value_or(Answer{}).message;
        for (const Value& item : items) EXPECT_EQ(item["type"], "success") << item.dump();
    }
    // All 12 plain inserts survive and none of the rolled-back rows does. An insert caught inside
    // a transaction would make the first count smaller.
    EXPECT_EQ(queryRow("busy.db", "SELECT count(*) AS n FROM t WHERE v = 'b'"), Value({{"n", kRounds}}));
    EXPECT_EQ(queryRow("busy.db", "SELECT count(*) AS n FROM t WHERE v = 'a'"), Value({{"n", 0}}));
}

TEST_F(SQLitePluginTest, WorkOnOneDatabaseRunsInTheOrderItWasSent) {
    // Nothing waits for an answer: close must wait for the running batch,
    // and each command sees the state the earlier ones left.
    const std::string openId = calls.send("SQLitePlugin", "open", Value::array({{{"name", "order.db"}}}));
    const std::string batchId = calls.send(
        "SQLitePlugin", "backgroundExecuteSqlBatch",
        batchArgs("order.db", Value::array({st("CREATE TABLE t(v)"), st(kSlowQuery), st("INSERT INTO t VALUES(1)")})));
    const std::string closeId = calls.send("SQLitePlugin", "close", Value::array({{{"path", "order.db"}}}));
    const std::string reopenId = calls.send("SQLitePlugin", "open", Value::array({{{"name", "order.db"}}}));
    const std::string countId = calls.send("SQLitePlugin", "backgroundExecuteSqlBatch",
                                           batchArgs("order.db", Value::array({st("SELECT count(*) AS n FROM t")})));
    const std::string deleteId = calls.send("SQLitePlugin", "delete", Value::array({{{"path", "order.db"}}}));
    settle();

    // Six commands, six answers, in the order sent, although the batch in second place takes far
    // longer than the close behind it.
    EXPECT_EQ(calls.answerOrder(), (std::vector<std::string>{openId, batchId, closeId, reopenId, countId, deleteId}));
    expectAnswer(*calls.answer(openId), 1, "Database opened");
    const Value batchItems = calls.answer(batchId)->message;
    for (const Value& item : batchItems) EXPECT_EQ(item["type"], "success") << item.dump();
    expectAnswer(*calls.answer(closeId), 1, "DB closed");
    expectAnswer(*calls.answer(reopenId), 1, "Database opened");
    // The count of 1 needs both ends of the order: the slow batch had finished its INSERT before
    // the close, and the reopened connection found the row on disk.
    EXPECT_EQ(calls.answer(countId)->message[0]["result"]["rows"], Value::array({{{"n", 1}}}));
    expectAnswer(*calls.answer(deleteId), 1, "DB deleted");
    EXPECT_FALSE(fs::exists(documents() / "order.db"));
}

// Never ends on its own.
constexpr const char* kRunaway =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) AS n FROM c";

// A statement that was stopped and one that never got to start because of the stop give this same
// item.
Value interrupted() { return failure(Value{{"code", 0}, {"message", "interrupted"}}); }

// Close and delete wait for the work sent before them (the test above), but
// not for ever.
TEST_F(SQLitePluginTest, CloseAndDeleteInterruptStatementsThatRunOn) {
    for (const std::string action : {"close", "delete"}) {
        const std::string db = action + ".db";
        ASSERT_EQ(open(db).status, 1);
        batch(db, Value::array({st("CREATE TABLE t(v)"), st("INSERT INTO t VALUES(1)")}));
        // The second statement stands behind one that never ends, and the next batch behind both,
        // so neither INSERT can have run when the action arrives.
        const std::string runaway = calls.send("SQLitePlugin", "backgroundExecuteSqlBatch",
                                               batchArgs(db, Value::array({st(kRunaway), st("INSERT INTO t VALUES(2)")})));
        const std::string queued = calls.send("SQLitePlugin", "backgroundExecuteSqlBatch",
                                              batchArgs(db, Value::array({st("INSERT INTO t VALUES(3)")})));
        // Waits for the answer, so the test would hang here if the action waited for the runaway
        // statement to finish.
        expectAnswer(call(action, {{"path", db}}), 1, action == "close" ? "DB closed" : "DB deleted");
        settle();
        EXPECT_EQ(calls.answer(runaway).value_or(Answer{}).message, Value::array({interrupted(), interrupted()})) << action;
        EXPECT_EQ(calls.answer(queued).value_or(Answer{}).message, Value::array({interrupted()})) << action;
    }
    // The database that was closed still has its first row alone: the rows 2 and 3 were answered
    // as interrupted and must not have been written.
    ASSERT_EQ(open("close.db").status, 1);
    EXPECT_EQ(queryRow("close.db", "SELECT count(*) AS n FROM t"), Value({{"n", 1}}));
    EXPECT_FALSE(fs::exists(documents() / "delete.db"));
}

TEST_F(SQLitePluginTest, APageResetStopsItsStatementsAndKeepsTheDatabaseOpen) {
    ASSERT_EQ(open("reset.db").status, 1);
    batch("reset.db", Value::array({st("CREATE TABLE t(v)")}));
    const std::string id =
        calls.send("SQLitePlugin", "backgroundExecuteSqlBatch",
                   batchArgs("reset.db", Value::array({st("BEGIN"), st("INSERT INTO t VALUES(1)"), st(kRunaway), st("COMMIT")})));
    // Stands for the page being replaced: the notification carries the web view whose statements
    // are to stop.
    NotificationCenter::shared().post(LTNPluginResetNotification, app.engine()->engineWebView());
    settle();
    const Value items = calls.answer(id).value_or(Answer{}).message;
    ASSERT_EQ(items.size(), 4u) << items.dump();
    // The batch may have started before the reset or not.
    for (int i : {0, 1}) EXPECT_TRUE(items[i] == interrupted() || items[i]["type"] == "success") << items.dump();
    // The COMMIT must not run after the interrupted statement, or the half-done transaction would
    // be kept.
    for (int i : {2, 3}) EXPECT_EQ(items[i], interrupted());
    // The half-done transaction is gone; the next page uses the same connection.
    Value after = batch("reset.db", Value::array({st("BEGIN"), st("INSERT INTO t VALUES(2)"), st("COMMIT"),
                                                  st("SELECT group_concat(v) AS v FROM t")}));
    for (const Value& item : after) EXPECT_EQ(item["type"], "success") << after.dump();
    // BEGIN would have failed with the old transaction still open, and a kept row 1 would show up
    // in the joined text, which here is 2 alone.
    EXPECT_EQ(after[3]["result"]["rows"], Value::array({{{"v", "2"}}}));
}

TEST_F(SQLitePluginTest, RunawayStatementsLeaveTheOtherBackgroundWorkFree) {
    // More databases than the shared pool has threads.
    constexpr int kDatabases = 40;
    const auto name = [](int i) { return "runaway" + std::to_string(i) + ".db"; };
    for (int i = 0; i < kDatabases; ++i) ASSERT_EQ(open(name(i)).status, 1);
    std::vector<std::string> ids;
    // Each database gets one statement that never ends, so 40 of them are pending at once.
    for (int i = 0; i < kDatabases; ++i)
        ids.push_back(calls.send("SQLitePlugin", "backgroundExecuteSqlBatch", batchArgs(name(i), Value::array({st(kRunaway)}))));
    // Atomic because a pool thread sets it while the main loop polls it.
    std::atomic<bool> ran{false};
    WorkerPool::shared().submit([&ran] { ran = true; });
    MainLoop::runUntil([&ran] { return ran.load(); }, 20);
    EXPECT_TRUE(ran.load()) << "other plugins' background work waited behind the statements";
    // The statements have no end of their own, so they are stopped before settle, which waits for
    // the database work to finish.
    NotificationCenter::shared().post(LTNPluginResetNotification, app.engine()->engineWebView());
    settle();
    for (const std::string& id : ids) EXPECT_EQ(calls.answer(id).value_or(Answer{}).message, Value::array({interrupted()}));
}

TEST_F(SQLitePluginTest, TheHostClosesWhileAStatementRuns) {
    ASSERT_EQ(open("exit.db").status, 1);
    // The answer is not looked at; the call is there to have an endless statement pending when the
    // app shuts down.
    calls.send("SQLitePlugin", "backgroundExecuteSqlBatch", batchArgs("exit.db", Value::array({st(kRunaway)})));
    app.controller.reset();  // returns once the statement stopped
    // Getting here is the whole check, as a shutdown that waited for the statement's own end would
    // hang above.
    SUCCEED();
}

}  // namespace
}  // namespace ltn
