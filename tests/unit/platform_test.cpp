/*
 * Checks the platform helpers by feeding them small inputs and comparing the results: text and
 * number decoding, JSON, file reading, logging, task scheduling, notifications, path confinement
 * and bundle metadata. Most tests walk a table of cases, where nullopt or false marks input that
 * must be refused, and each failure prints its input. File tests build their tree under a TempDir,
 * and log tests read back what a LogCapture collected. MainLoop and NotificationCenter are shared
 * across tests and their callbacks hold references to a test's locals, so a test has to run or
 * cancel what it registered before it returns.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/AppBundle.hpp"
#include "platform/AsciiCase.hpp"
#include "platform/Base64.hpp"
#include "platform/DataUrl.hpp"
#include "platform/Format.hpp"
#include "platform/LifeToken.hpp"
#include "platform/Log.hpp"
#include "platform/LogText.hpp"
#include "platform/MainLoop.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/NumberText.hpp"
#include "platform/PathConfinement.hpp"
#include "platform/SignalScope.hpp"
#include "platform/Url.hpp"
#include "platform/WholeFile.hpp"
#include "platform/WorkerPool.hpp"
#include "support/TestSupport.hpp"

namespace ltn {
namespace {
namespace fs = std::filesystem;
using test::TempDir;
using namespace std::string_literals;

// Without a mode argument the decoder takes canonical text or nothing. Empty text is valid and
// gives zero bytes, which differs from the nullopt of a refusal.
TEST(Base64, DecodeIsStrict) {
    struct Case {
        const char* text;
        std::optional<std::string> bytes;
    } cases[] = {
        {"", std::string()},
        {"YWJj", std::string("abc")},
        {"YQ==", std::string("a")},
        {"YWI=", std::string("ab")},
        {"YW Jj", std::nullopt},   // whitespace
        {"YWJ", std::nullopt},     // length not a multiple of four
        {"Y===", std::nullopt},    // too much padding
        {"YQ==YWJj", std::nullopt},  // padding in the middle
        {"YW-j", std::nullopt},    // URL-safe alphabet is not standard
        {"YWJj\n", std::nullopt},
    };
    for (const auto& c : cases) {
        auto decoded = base64Decode(c.text);
        // This has to be an ASSERT: a mismatch must end the test before the next lines dereference
        // an optional that holds nothing.
        ASSERT_EQ(decoded.has_value(), c.bytes.has_value()) << c.text;
        if (c.bytes) {
            EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *c.bytes) << c.text;
        }
    }
}

TEST(Base64, EveryByteRoundTrips) {
    Bytes all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
    // A step of 37 is one more than a multiple of three, so the lengths 0, 37, 74 leave remainders
    // 0, 1, 2 and go through no padding, two "=" and one "=" in turn.
    for (std::size_t n = 0; n <= all.size(); n += 37) {
        Bytes part(all.begin(), all.begin() + static_cast<long>(n));
        EXPECT_EQ(base64Decode(base64Encode(part)), part);
    }
}

// Each caller keeps the leniency it always had; one row per input, one
// column per mode (nullopt: refused).
TEST(Base64, ModesAcceptWhatTheySay) {
    using R = std::optional<std::string>;
    const R no = std::nullopt;
    // The last two columns differ in how they see "=". For "YQ==YQ==", Anything skips it and joins
    // the digits YQYQ into the three bytes 61 06 10, while AnythingWholeGroups decodes each group
    // of four and gives "aa". Digits left after the last full group are lost in whole-group mode:
    // "SGVsbG8" keeps "SGVs" and yields "Hel", where Anything still gets "Hello" from all seven
    // digits.
    struct Case {
        // A std::string and not a C string, because the last row contains a NUL that has to reach
        // the decoder together with the text after it.
        std::string text;
        R canonical, alphabetAmidNoise, anything, anythingWholeGroups;
    } cases[] = {
        {"", R(""), R(""), R(""), R("")},
        {"YWJj", R("abc"), R("abc"), R("abc"), R("abc")},
        {"YQ==", R("a"), R("a"), R("a"), R("a")},
        {"YWI", no, R("ab"), R("ab"), R("")},                      // unpadded, unfinished group
        {"SGVsbG8", no, R("Hello"), R("Hello"), R("Hel")},
        {"YW\r\nJj", no, R("abc"), R("abc"), R("abc")},           // line break
        {"S-G*V!s", no, R("Hel"), R("Hel"), R("Hel")},            // noise between digits
        {"YWJjZ", no, no, R("abc"), R("abc")},                    // one digit left over
        {"YQ==YQ==", no, R("a\x06\x10"), R("a\x06\x10"), R("aa")},  // padding inside
        {"Y=Q=", no, R("a"), R("a"), R("`\x04")},                // "=" a zero digit
        {"YWJj\0YWJj"s, no, R("abcabc"), R("abcabc"), R("abc")},  // NUL ends MIME text
    };
    for (const auto& c : cases) {
        const std::pair<Base64Accepts, R> modes[] = {{Base64Accepts::Canonical, c.canonical},
                                                     {Base64Accepts::AlphabetAmidNoise, c.alphabetAmidNoise},
                                                     {Base64Accepts::Anything, c.anything},
                                                     {Base64Accepts::AnythingWholeGroups, c.anythingWholeGroups}};
        // The mode number is printed with each failure, since one row is decoded four times and
        // the text alone would not tell which column failed.
        for (const auto& [mode, expected] : modes) {
            const auto decoded = base64Decode(c.text, mode);
            ASSERT_EQ(decoded.has_value(), expected.has_value()) << c.text << " mode " << static_cast<int>(mode);
            if (expected) {
                EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *expected)
                    << c.text << " mode " << static_cast<int>(mode);
            }
        }
    }
}

// Splitting leaves both halves as they were written: the header keeps its letter case and the
// payload is not decoded, so "a%20b" stays "a%20b". The base64 flag needs the whole marker in any
// letter case, which is why ";base64x" does not set it. Later commas belong to the payload.
TEST(DataUrl, SplitsAtTheFirstComma) {
    struct Case {
        const char* url;
        bool parsed;
        const char* header;
        const char* payload;
        bool base64;
    } cases[] = {
        {"data:image/png;base64,SGVs", true, "image/png;base64", "SGVs", true},
        {"DATA:text/plain;BASE64,a,b", true, "text/plain;BASE64", "a,b", true},
        {"data:,a%20b", true, "", "a%20b", false},
        {"data:text/plain;base64x,", true, "text/plain;base64x", "", false},
        {"data:nocomma", false, "", "", false},
        {"blob:data:,x", false, "", "", false},
    };
    for (const auto& c : cases) {
        const auto url = parseDataUrl(c.url);
        ASSERT_EQ(url.has_value(), c.parsed) << c.url;
        // A refused URL has no fields to compare, so the rest of its row is just filler.
        if (!url) continue;
        EXPECT_EQ(url->header, c.header) << c.url;
        EXPECT_EQ(url->payload, c.payload) << c.url;
        EXPECT_EQ(url->base64, c.base64) << c.url;
    }
}

// The text comes first and the prefix second. An empty prefix matches, and text shorter than the
// prefix does not.
TEST(AsciiCase, PrefixIgnoresLetterCaseOnly) {
    EXPECT_TRUE(startsWithIgnoringAsciiCase("HTTPS://x", "http"));
    EXPECT_TRUE(startsWithIgnoringAsciiCase("Location: /", "location:"));
    EXPECT_TRUE(startsWithIgnoringAsciiCase("anything", ""));
    EXPECT_FALSE(startsWithIgnoringAsciiCase("htt", "http"));
    EXPECT_FALSE(startsWithIgnoringAsciiCase("ftp://x", "http"));
    // These are the UTF-8 bytes of É and é, which differ in their second byte. Folding covers
    // ASCII letters, so bytes above 0x7F have to match exactly.
    EXPECT_FALSE(startsWithIgnoringAsciiCase("\xc3\x89t\xc3\xa9", "\xc3\xa9t"));
}

// The size limit is inclusive, and a file over it is refused instead of cut short: the four bytes
// of a.txt pass with a limit of 4 and fail with 3. An empty file is a success with empty contents.
TEST(WholeFile, ReadsRegularFilesOnly) {
    TempDir dir;
    // The explicit length keeps the NUL and the "c" behind it; built from the bare literal, the
    // string would end after "ab".
    const fs::path text = dir.write("a.txt", std::string("ab\0c", 4));
    const fs::path empty = dir.write("empty.txt", "");
    fs::create_directory(dir.path() / "folder");
    ::mkfifo((dir.path() / "pipe").c_str(), 0600);  // would block a plain read
    struct Case {
        fs::path file;
        std::uint64_t maxBytes;
        std::optional<std::string> contents;
    } cases[] = {
        {text, kAnyFileSize, std::string("ab\0c", 4)},
        {text, 4, std::string("ab\0c", 4)},
        {text, 3, std::nullopt},
        {empty, kAnyFileSize, std::string()},
        {dir.path() / "folder", kAnyFileSize, std::nullopt},
        {dir.path() / "pipe", kAnyFileSize, std::nullopt},
        {dir.path() / "missing", kAnyFileSize, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto read = readWholeFile(c.file, c.maxBytes);
        EXPECT_EQ(read.contents, c.contents) << c.file << " " << c.maxBytes;
        // The error text and the contents exclude each other, so a caller may test either one to
        // learn whether the read worked.
        EXPECT_EQ(read.error.empty(), c.contents.has_value()) << c.file;
        const auto bytes = readWholeFileBytes(c.file, c.maxBytes);
        EXPECT_EQ(bytes.contents.has_value(), c.contents.has_value()) << c.file;
    }
    // Files the kernel sizes as 0 are read to their end.
    EXPECT_FALSE(readWholeFile("/proc/self/status").contents.value_or("").empty());
}

// A weak handle stops answering in two ways: when the owner calls end() while it still exists, and
// when the owner is destroyed. A handle that was never tied to an owner behaves like an expired
// one.
TEST(LifeToken, AnswersNobodyOnceTheOwnerEndsOrGoes) {
    struct Owner {
        // The token is given the owner's own address, so an Owner that was copied or moved would
        // carry a token naming the old object.
        LifeToken<Owner> life{this};
    };
    auto owner = std::make_unique<Owner>();
    const auto weak = owner->life.weak();
    EXPECT_EQ(weak.get(), owner.get());
    owner->life.end();
    EXPECT_EQ(weak.get(), nullptr);
    // A second owner is needed because the first token has already ended; this one is destroyed
    // without end(), so the destructor alone has to expire the handle.
    auto other = std::make_unique<Owner>();
    const auto gone = other->life.weak();
    other.reset();
    EXPECT_FALSE(gone);
    EXPECT_FALSE(LifeToken<Owner>::Weak());
}

TEST(SignalScope, DisconnectsOneInstanceOrAll) {
    int calls = 0;
    // The unary plus turns the captureless lambda into a plain function pointer, the form a GLib
    // callback needs. As it cannot capture, the counter travels through the data pointer and has
    // to outlive the connections.
    auto count = asCallback(+[](GCancellable*, gpointer data) { ++*static_cast<int*>(data); });
    GCancellable* kept = g_cancellable_new();
    GCancellable* dropped = g_cancellable_new();
    GCancellable* later = g_cancellable_new();
    {
        // The inner block exists to destroy the scope while the cancellables and the counter are
        // still alive, so that a later signal shows whether a connection was left behind.
        SignalScope scope;
        scope.connect(kept, "cancelled", count, &calls);
        scope.connect(dropped, "cancelled", count, &calls);
        scope.connect(later, "cancelled", count, &calls);
        scope.disconnect(dropped);
        g_object_unref(dropped);  // the scope holds no reference on it any more
        // Cancelling emits the signal synchronously, so the count can be checked on the next line
        // without running a loop.
        g_cancellable_cancel(kept);
        EXPECT_EQ(calls, 1);
    }
    g_cancellable_cancel(later);  // the scope went with its connections
    EXPECT_EQ(calls, 1);
    g_object_unref(kept);
    g_object_unref(later);
}

// Reads the longest decimal number at the start and ignores the rest, giving 0 when there is none.
// It is narrower than strtod, which would read "0x10" as 16 and accept "inf" and "nan". An
// exponent without digits is dropped, so "1e" is 1.
TEST(NumberText, LeadingDouble) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {{"12abc", 12}, {"abc", 0}, {"0x10", 0}, {" -1.5e2", -150}, {"+3", 3}, {".5", 0.5},
                 {"1e", 1},     {"inf", 0}, {"nan", 0},  {"", 0},           {"-", 0}, {"  7.25 px", 7.25}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(leadingDouble(c.text), c.value) << c.text;
}

// After spaces, a sign and zeros are skipped, the next character decides: y, t or a digit from 1
// to 9 means true. So "-01" reaches the 1 and is true, while "0.5" stops at the dot and is false
// although its number is not zero.
TEST(NumberText, StringBooleanReading) {
    struct Case {
        const char* text;
        bool value;
    } cases[] = {{"yes", true}, {"YES", true}, {"true", true},  {"2", true},   {"-01", true}, {"  t", true},
                 {"0", false},  {"00", false}, {"-0", false},   {"no", false}, {"false", false},
                 {"0.5", false}, {"", false}};
    for (const auto& c : cases) EXPECT_EQ(stringBoolValue(c.text), c.value) << c.text;
}

// Values outside the 64-bit range stick to the nearest limit instead of wrapping: twenty nines
// exceed INT64_MAX, which has 19 digits. Text that does not start with a number gives 0.
TEST(NumberText, LeadingIntegerSaturates) {
    EXPECT_EQ(leadingInt64("42abc"), 42);
    EXPECT_EQ(leadingInt64(" -7"), -7);
    EXPECT_EQ(leadingInt64("99999999999999999999"), INT64_MAX);
    EXPECT_EQ(leadingInt64("-99999999999999999999"), INT64_MIN);
    EXPECT_EQ(leadingInt64("x1"), 0);
}

TEST(Format, Conversions) {
    EXPECT_EQ(fmt("%@ took '%f' ms", "echo", 10.5), "echo took '10.500000' ms");
    EXPECT_EQ(fmt("%d.%d.%d", 6, 2, 0), "6.2.0");
    EXPECT_EQ(fmt("%ld items, 100%%", std::int64_t{1} << 40), "1099511627776 items, 100%");
    // A conversion with no argument left produces nothing, and the text around it is kept, hence
    // the two spaces in the result.
    EXPECT_EQ(fmt("missing %@ and %d"), "missing  and ");
    EXPECT_EQ(fmt("%@", std::string("a\"b")), "a\"b");
}

TEST(Log, OneLinePerMessage) {
    LogCapture log;
    logLine("first\nsecond");
    ASSERT_EQ(log.lines().size(), 1u);
    // The newline is written as a backslash and an "n", so a message cannot pass for two log
    // entries.
    EXPECT_EQ(log.lines()[0], "first\\nsecond");
}

// However long a message, the line is readable and says what was left out.
TEST(Log, LongLinesAreCapped) {
    LogCapture log;
    const std::string huge(4 * kLogLineLimit, 'x');
    // The limit counts the finished line, prefix included. "ERROR: " takes 7 bytes, so
    // kLogLineLimit - 7 of the x's remain and the note reports the other 3 * kLogLineLimit + 7
    // bytes.
    logf("ERROR: %@", huge);
    // The limit falls between the two bytes of é, so the cut moves back by one and both bytes
    // count as left out.
    logLine(std::string(kLogLineLimit - 1, 'y') + "\xC3\xA9");  // not cut inside the character
    // A line of exactly the limit is kept whole and gets no note.
    logLine(std::string(kLogLineLimit, 'z'));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "ERROR: " + std::string(kLogLineLimit - 7, 'x') + " … (" +
                            std::to_string(huge.size() + 7 - kLogLineLimit) + " more bytes)");
    EXPECT_EQ(lines[1], std::string(kLogLineLimit - 1, 'y') + " … (2 more bytes)");
    EXPECT_EQ(lines[2], std::string(kLogLineLimit, 'z'));
    EXPECT_EQ(cappedLogText("abcdef", 4), "abcd … (2 more bytes)");
    EXPECT_EQ(cappedLogText("abc", 4), "abc");
}

// Page text in a log line cannot drive a terminal or look binary to tools.
TEST(Log, ControlCharactersAreEscaped) {
    const struct {
        std::string message;
        std::string line;
    } cases[] = {
        {std::string("nul \0 here", 10), "nul \\x00 here"},
        {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
        {"tab\tcr\rdel\x7f", "tab\\tcr\\rdel\\x7f"},
        {"c1 \xC2\x9B" "31m", "c1 \\u009b31m"},
        {"not utf-8 \xff\xC0", "not utf-8 \\xff\\xc0"},
        {"kept: caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \\ok", "kept: caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \\ok"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        logf("ERROR: %@", c.message);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0], "ERROR: " + c.line);
    }
}

// Values that JSON cannot carry are replaced instead of raising an error: the invalid byte FF
// becomes U+FFFD, a NaN becomes null, and binary data becomes an object marked "ArrayBuffer" with
// its bytes in Base64, "abc" being "YWJj".
TEST(Value, DumpNeverThrowsAndConvertsBytes) {
    Value v = {{"text", std::string("bad \xff utf8")}, {"bytes", Value::binary({'a', 'b', 'c'})}};
    const std::string json = dumpJson(v);
    EXPECT_NE(json.find(R"("bytes":{"LTNType":"ArrayBuffer","data":"YWJj"})"), std::string::npos);
    EXPECT_NE(json.find("bad \xEF\xBF\xBD utf8"), std::string::npos);
    EXPECT_EQ(dumpJson(Value(std::nan(""))), "null");
}

// Lone UTF-16 surrogates, escaped or as raw WTF-8, become U+FFFD; pairs and
// escaped backslashes stay what they are.
TEST(Value, ParseMendsLoneSurrogates) {
    const struct {
        std::string json;
        std::string value;
    } cases[] = {
        {R"(["x\ud800y"])", "x\xEF\xBF\xBDy"},
        {R"(["\uDBFF"])", "\xEF\xBF\xBD"},
        {R"(["lone\udc00key"])", "lone\xEF\xBF\xBDkey"},
        {R"(["\udc00\ud800"])", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {R"(["\ud800\ud800\udc00"])", "\xEF\xBF\xBD\xF0\x90\x80\x80"},
        {R"(["\ud83d\ude00", "\ud800"])", "\xF0\x9F\x98\x80"},
        {R"(["\\ud800", "\ud800"])", "\\ud800"},
        {"[\"raw \xED\xA0\x80 half\"]", "raw \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD half"},
    };
    for (const auto& c : cases) {
        const JsonParseResult r = parseJson(c.json);
        ASSERT_TRUE(r.value) << c.json << ": " << r.error;
        EXPECT_EQ((*r.value)[0], c.value) << c.json;
    }
    // Mending does not make broken JSON acceptable.
    EXPECT_FALSE(parseJson(R"(["\ud800)").value);
    // The array itself can be mended here, but the comma after it is still a syntax error.
    EXPECT_FALSE(parseJson(R"(["\ud800"],)").value);
}

// Extreme depth has to come back as a refusal, not as an exhausted stack, while 200 balanced
// levels still parse.
TEST(Value, ParseRefusesHostileNesting) {
    EXPECT_FALSE(parseJson(std::string(100000, '[')).value);
    EXPECT_FALSE(parseJson("[1,").value);
    EXPECT_TRUE(parseJson(std::string(200, '[') + std::string(200, ']')).value);
}

// Counts the units a JavaScript string length would count, not bytes: é takes two bytes in UTF-8
// but one unit.
TEST(Value, Utf16Length) {
    EXPECT_EQ(utf16Length("abc"), 3u);
    EXPECT_EQ(utf16Length("é"), 1u);
    EXPECT_EQ(utf16Length("\xF0\x9F\x98\x80"), 2u);  // one emoji, a surrogate pair
}

TEST(Value, StringLiteralsParseBackExactly) {
    std::string every;
    // Starts at 1 because NUL has its own entry below, built with an explicit length so that it
    // does not end the string.
    for (int c = 1; c < 0x80; ++c) every.push_back(static_cast<char>(c));
    const std::string valid[] = {"", "plain", every, "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", std::string("nul\0in", 6),
                                 "\xE2\x80\xA8\xE2\x80\xA9", std::string(100000, 'x') + "\"\\\n"};
    for (const auto& text : valid) {
        std::string literal;
        appendJsStringLiteral(literal, text);
        EXPECT_EQ(Value::parse(literal).get<std::string>(), text);
        // The JSON parser would already reject a raw newline inside a string; this check shows
        // directly that the literal stays on one line of script.
        EXPECT_EQ(literal.find('\n'), std::string::npos);
    }
    // Broken sequences become U+FFFD and the literal stays valid JSON.
    for (const std::string bad : {"\xC0\xAF", "\xED\xA0\x80", "\xE2\x82", "\xF4\x90\x80\x80", "\xFF", "a\x80" "b"}) {
        // The broken samples cover an overlong form, an encoded surrogate, a cut sequence, a code
        // point above U+10FFFF, a byte that UTF-8 does not use and a stray continuation byte.
        std::string literal;
        appendJsStringLiteral(literal, bad);
        // Value::parse throws on invalid JSON, so a badly formed literal fails the test here,
        // before the replacement character is looked for.
        const std::string back = Value::parse(literal).get<std::string>();
        EXPECT_NE(back.find("\xEF\xBF\xBD"), std::string::npos) << literal;
    }
}

TEST(Value, ScriptSafeStringLiteral) {
    // The result includes its own double quotes, so a single quote needs no escape. U+2028 is
    // written as an escape because older JavaScript engines treat it as a line end, which would
    // break the string literal.
    EXPECT_EQ(jsStringLiteral("a'b\"c\xE2\x80\xA8"), "\"a'b\\\"c\\u2028\"");
}

TEST(MainLoop, PostedTasksRunInOrderInALaterTurn) {
    std::vector<int> order;
    MainLoop::post([&] {
        order.push_back(1);
        MainLoop::post([&] { order.push_back(3); });  // must wait for a later turn
    });
    MainLoop::post([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty());  // nothing runs inside post()
    // One call also runs the task that was posted while it was working. That task queues up behind
    // the 2 that was already waiting, which gives 1, 2, 3.
    MainLoop::runPending();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(MainLoop, KeepsFifoAcrossThreads) {
    // Needs no lock of its own: the threads just post, and the tasks that append to it run on this
    // thread, inside runPending().
    std::vector<int> order;
    std::atomic<int> next{0};
    std::mutex m;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 250; ++i) {
                // Ticket and post under one lock, so the ticket order is the post order.
                std::lock_guard lock(m);
                const int ticket = next++;
                MainLoop::post([&order, ticket] { order.push_back(ticket); });
            }
        });
    }
    // Joining first makes sure that all 1000 tasks are queued before the loop runs, and that no
    // thread still uses the locals.
    for (auto& t : threads) t.join();
    MainLoop::runPending();
    ASSERT_EQ(order.size(), 1000u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST(MainLoop, TimersAndCancel) {
    bool fired = false, cancelled = false;
    MainLoop::postAfter(5, [&] { fired = true; });
    // Both timers get the same delay, and this one is cancelled before the loop has had a chance
    // to run it.
    const auto id = MainLoop::postAfter(5, [&] { cancelled = true; });
    MainLoop::cancel(id);
    EXPECT_TRUE(MainLoop::runUntil([&] { return fired; }, 5));
    EXPECT_FALSE(cancelled);
}

TEST(WorkerPool, CapsThreadsAndSurvivesExceptions) {
    LogCapture log;
    WorkerPool pool(3);
    std::atomic<int> done{0};
    for (int i = 0; i < 50; ++i) {
        // The index is captured by value because the loop changes it while tasks are still
        // waiting. The tasks 0, 10, 20, 30 and 40 throw, which leaves 45 of the 50 to count.
        pool.submit([&, i] {
            if (i % 10 == 0) throw std::runtime_error("boom");
            ++done;
        });
    }
    // Waits for the submitted tasks to finish; without it the counters and the log would be read
    // too early.
    pool.drain();
    EXPECT_EQ(done, 45);
    EXPECT_LE(pool.threadCount(), 3u);
    EXPECT_TRUE(log.containsSubstring("boom"));
}

TEST(WorkerPool, SerialQueueRunsOneAtATimeInOrder) {
    // Four workers make overlap possible, so the order has to come from the queue and not from a
    // lack of threads. The queue is declared after the pool it uses and is therefore destroyed
    // before it.
    WorkerPool pool(4);
    SerialQueue queue(pool);
    std::vector<int> order;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    for (int i = 0; i < 200; ++i) {
        queue.submit([&, i] {
            // A second task entering before the first has left would raise the counter to 2. The
            // vector below is unlocked and depends on this exclusion too.
            if (++inside > 1) overlapped = true;
            order.push_back(i);
            --inside;
        });
    }
    pool.drain();
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST(NotificationCenter, SenderFilterAndRemovalDuringPost) {
    auto& center = NotificationCenter::shared();
    int a = 0, b = 0, any = 0;
    // Senders are told apart by address, so two equal integers still count as two senders.
    const int senderA = 0, senderB = 0;
    // Declared ahead of the first observer because that lambda refers to it; it receives its
    // subscription before anything is posted.
    Subscription second;
    Subscription first = center.addObserver("test.note", &senderA, [&](const Notification&) {
        ++a;
        second.cancel();  // an observer removed during a post is not called
    });
    // A null sender filter accepts posts from every sender.
    second = center.addObserver("test.note", nullptr, [&](const Notification&) { ++b; });
    Subscription third = center.addObserver("test.note", nullptr, [&](const Notification& n) {
        ++any;
        EXPECT_EQ(n.object, "payload");
    });
    // Observers run in the order they were added: the first counts and cancels the second before
    // its turn, then the third runs. The post from senderB below fails the first one's filter and
    // reaches the third alone, so "any" ends at 2.
    center.post("test.note", &senderA, "payload");
    center.post("test.note", &senderB, "payload");
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(any, 2);
    first.cancel();
    third.cancel();
    center.post("test.note", &senderA, "payload");
    EXPECT_EQ(any, 2);
}

TEST(PathConfinement, NothingEscapesTheRoot) {
    TempDir dir;
    dir.write("root/a/b.txt", "x");
    dir.write("secret.txt", "s");
    // Links back to the folder that holds the root, so "up/secret.txt" names a file that exists
    // and is refused for where it lies.
    fs::create_directory_symlink(dir.path(), dir.path() / "root/up");
    fs::create_symlink(dir.path() / "secret.txt", dir.path() / "root/link.txt");
    fs::create_symlink(dir.path() / "not-yet.txt", dir.path() / "root/dangling.txt");
    fs::create_symlink("../elsewhere", dir.path() / "root/relative-out");
    fs::create_symlink("a", dir.path() / "root/inner");
    // The two links point at each other, so resolving them has no end and must finish in a
    // refusal.
    fs::create_symlink("loop2", dir.path() / "root/loop1");
    fs::create_symlink("loop1", dir.path() / "root/loop2");
    const fs::path root = dir.path() / "root";
    // A leading slash is taken as relative to the root, and empty or "." parts are harmless. A
    // ".." part is refused even where the path would come back inside, as in "a/../a/b.txt". The
    // string type keeps the NUL in its row, at which a system call would stop reading the name.
    struct Case {
        std::string relative;
        bool allowed;
    } cases[] = {
        {"a/b.txt", true},
        {"/a/b.txt", true},
        {"a//./b.txt", true},
        {"a/../a/b.txt", false},
        {"../secret.txt", false},
        {"up/secret.txt", false},
        {"link.txt", false},
        {std::string("a/b.txt\0x", 9), false},
        {"a/new-file", true},  // a file to create inside
        {"dangling.txt", false},  // a write through it would land outside
        {"relative-out/x", false},
        {"inner/b.txt", true},  // a link that stays inside
        {"loop1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(confinedPath(root, c.relative).has_value(), c.allowed) << c.relative;
    EXPECT_TRUE(isPlainFileName("db.sqlite"));
    // A plain file name is a single path component that names an entry, so the empty name, the two
    // dot names and anything with a slash fail.
    for (const char* bad : {"", ".", "..", "a/b"}) EXPECT_FALSE(isPlainFileName(bad)) << bad;
}

TEST(AppBundle, InfoFromPropertyListOrWidget) {
    TempDir dir;
    dir.write("widget/config.xml",
              R"(<widget id="com.example.shop" version="1.4.2" ios-CFBundleVersion="77"><name> Shop </name></widget>)");
    // Without an Info.plist the widget attributes are served under the property-list keys: version
    // as the short version string, ios-CFBundleVersion as the build number. The spaces around the
    // name are trimmed.
    AppBundle widget(dir.path() / "widget");
    EXPECT_EQ(widget.identifier(), "com.example.shop");
    EXPECT_EQ(widget.infoString("CFBundleShortVersionString"), "1.4.2");
    EXPECT_EQ(widget.infoString("CFBundleVersion"), "77");
    EXPECT_EQ(widget.displayName(), "Shop");

    // Both files name an identifier here, and the one from Info.plist has to win.
    dir.write("plist/config.xml", R"(<widget id="ignored"/>)");
    dir.write("plist/Info.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>org.example.plist</string>
<key>UISupportedInterfaceOrientations</key><array><string>UIInterfaceOrientationPortrait</string></array>
<key>UIApplicationExitsOnSuspend</key><true/>
</dict></plist>)");
    AppBundle plist(dir.path() / "plist");
    EXPECT_EQ(plist.identifier(), "org.example.plist");
    EXPECT_TRUE(plist.infoDictionary()["UIApplicationExitsOnSuspend"].get<bool>());

    // An Info.plist gives the facts it has; config.xml the rest.
    const char* kUrlTypesOnly = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key>
<array><string>notes</string></array></dict></array></dict></plist>)";
    const char* kNameOnly = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleDisplayName</key><string>Plist Notes</string></dict></plist>)";
    // The merge goes key by key: a property list with nothing but URL types leaves identifier,
    // version and name to config.xml, and one with a display name replaces just the name.
    const struct {
        const char* folder;
        const char* plist;
        const char* id;
        const char* version;
        const char* name;
    } merged[] = {
        {"urltypes", kUrlTypesOnly, "org.example.notes", "2.1.0", "Notes"},
        {"named", kNameOnly, "org.example.notes", "2.1.0", "Plist Notes"},
        {"noplist", nullptr, "org.example.notes", "2.1.0", "Notes"},
    };
    for (const auto& c : merged) {
        const std::string folder = c.folder;
        dir.write(folder + "/config.xml", R"(<widget id="org.example.notes" version="2.1.0"><name>Notes</name></widget>)");
        if (c.plist) dir.write(folder + "/Info.plist", c.plist);
        AppBundle merged(dir.path() / folder);
        EXPECT_EQ(merged.identifier(), c.id) << folder;
        EXPECT_EQ(merged.infoString("CFBundleShortVersionString"), c.version) << folder;
        EXPECT_EQ(merged.displayName(), c.name) << folder;
    }
    EXPECT_TRUE(AppBundle(dir.path() / "urltypes").infoDictionary().contains("CFBundleURLTypes"));

    // An identifier containing path parts is not passed on; the bundle reports its default
    // identifier instead.
    dir.write("unsafe/config.xml", R"(<widget id="../../etc"/>)");
    EXPECT_EQ(AppBundle(dir.path() / "unsafe").identifier(), AppBundle::kDefaultIdentifier);
}

TEST(AppBundle, ResourcesStayInsideTheBundle) {
    TempDir dir;
    dir.write("app/www/index.html", "<p>");
    // This file exists right beside the bundle, so the refusals below come from its place and not
    // from its absence.
    dir.write("outside.txt", "x");
    AppBundle bundle(dir.path() / "app");
    EXPECT_TRUE(bundle.pathForResource("index.html", "www"));
    EXPECT_FALSE(bundle.pathForResource("../outside.txt"));
    EXPECT_FALSE(bundle.pathForResource("outside.txt", ".."));
    EXPECT_FALSE(bundle.pathForResource("www"));  // a folder is not a resource file
}

TEST(Url, EncodingAndResolution) {
    // A space becomes %20 and not "+", and a literal "+" is escaped too, so the two cannot be
    // confused. Text outside ASCII is escaped byte by byte from its UTF-8 form.
    EXPECT_EQ(percentEncodeQueryComponent("a b&c=d+e/é"), "a%20b%26c%3Dd%2Be%2F%C3%A9");
    EXPECT_EQ(percentDecode("a%20b%2Fc"), "a b/c");
    // A cut or non-hexadecimal escape makes the whole text fail instead of being copied through.
    EXPECT_FALSE(percentDecode("bad%2"));
    EXPECT_FALSE(percentDecode("bad%zz"));
    // A reference that is just a query replaces the old query, drops the fragment and keeps the
    // path.
    EXPECT_EQ(resolveURL("file:///w/err.html?old=1#frag", "?error=x"), "file:///w/err.html?error=x");
    // The slashes stay as separators, but "#" has to be escaped or the rest of the name would be
    // read as a fragment.
    EXPECT_EQ(fileURLFromPath("/a b/c#d.html"), "file:///a%20b/c%23d.html");
    EXPECT_EQ(pathFromFileURL("file:///a%20b/c%23d.html"), fs::path("/a b/c#d.html"));
    EXPECT_EQ(urlScheme("HTTPS://x"), "https");
    EXPECT_EQ(urlScheme("no scheme"), "");
}

}  // namespace
}  // namespace ltn
