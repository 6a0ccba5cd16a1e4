/*
 * Covers how a command from the page becomes an object and how results and large byte arrays
 * travel back. Wire commands are JSON arrays of callback id, service, action and arguments, and
 * the tests decode good and malformed ones. Byte buffers come either inline as base64 or by
 * reference to a byte store, which hands each entry out once and forgets it after a fixed
 * lifetime. The last test fixes the JSON that each kind of result message turns into.
 */
#include <gtest/gtest.h>

#include "bridge/LTNByteStore.hpp"
#include "bridge/LTNInvokedUrlCommand.hpp"
#include "bridge/LTNPluginResult.hpp"
#include "support/TestSupport.hpp"

namespace ltn {
namespace {

TEST(InvokedUrlCommand, DecodesOrRefusesWireCommands) {
    struct Case {
        const char* wire;
        bool accepted;
        // For a refused command the id is still reported where it can be read, so that the caller
        // can be told of the failure. An array of the wrong length gives none, even if it starts
        // with a string. A null id is accepted and means there is no callback.
        std::optional<std::string> callbackId;  // of the decoded or refused command
    } cases[] = {
        {R"(["cb1","Device","getInfo",[]])", true, "cb1"},
        {R"([null,"Device","getInfo",[1]])", true, std::nullopt},
        {R"(["cb1","Device","getInfo"])", false, std::nullopt},
        {R"(["cb1","Device","getInfo",[],5])", false, std::nullopt},
        {R"(["cb1",7,"getInfo",[]])", false, "cb1"},
        {R"(["cb1","Device",null,[]])", false, "cb1"},
        {R"(["cb1","Device","getInfo",{}])", false, "cb1"},
        {R"([5,"Device","getInfo",[]])", false, std::nullopt},
        {R"({"a":1})", false, std::nullopt},
        {R"(["cb2","S","a",[{"LTNType":"ArrayBuffer","data":"not base64!"}]])", false, "cb2"},
        {R"(["cb2","S","a",[{"LTNType":"ArrayBuffer","data":5}]])", false, "cb2"},
    };
    for (const auto& c : cases) {
        const auto decoded = LTNInvokedUrlCommand::decode(Value::parse(c.wire));
        EXPECT_EQ(decoded.command != nullptr, c.accepted) << c.wire;
        // An accepted command carries the id itself; only a refusal reports it beside the error.
        EXPECT_EQ(decoded.command ? decoded.command->callbackId() : decoded.callbackId, c.callbackId) << c.wire;
        if (!c.accepted) {
            EXPECT_FALSE(decoded.error.empty()) << c.wire;
        }
    }
}

// Only a complete ArrayBuffer object standing directly in the arguments becomes binary. One inside
// a nested array, one without data and one of another type stay plain objects, and the command is
// still accepted.
TEST(InvokedUrlCommand, ConvertsOnlyTopLevelArrayBuffers) {
    auto command = LTNInvokedUrlCommand::commandFromJson(Value::parse(R"(["cb","S","a",[
        {"LTNType":"ArrayBuffer","data":"YWJj"},
        [{"LTNType":"ArrayBuffer","data":"YWJj"}],
        {"LTNType":"ArrayBuffer"},
        {"LTNType":"Other","data":"YWJj"},
        null
    ]])"));
    // Stops here on a refusal, since the arguments are read through the pointer next.
    ASSERT_TRUE(command);
    const Value& args = command->arguments();
    ASSERT_TRUE(args[0].is_binary());
    // "YWJj" is base64 for the three bytes of "abc".
    EXPECT_EQ(args[0].get_binary(), (Bytes{'a', 'b', 'c'}));
    EXPECT_TRUE(args[1][0].is_object());
    EXPECT_TRUE(args[2].is_object());
    EXPECT_TRUE(args[3].is_object());
    EXPECT_TRUE(args[4].is_null());
    EXPECT_EQ(args.size(), 5u);
}

// Reading an argument never fails: a wrong kind, a null or an index past the end gives the
// default. In the table index 1 holds 5, so asking for a string yields "default" while asking for
// a number yields 5. True also passes as a number.
TEST(InvokedUrlCommand, ForgivingArgumentAccess) {
    LTNInvokedUrlCommand c(Value::parse(R"(["text", 5, null, true, {"k":1}])"), "cb", "S", "a");
    struct Case {
        std::size_t index;
        ValueKind kind;
        Value expected;
    } cases[] = {
        {0, ValueKind::Any, "text"},     {0, ValueKind::String, "text"}, {1, ValueKind::String, "default"},
        {1, ValueKind::Number, 5},       {2, ValueKind::Any, "default"}, {3, ValueKind::Number, true},
        {4, ValueKind::Dictionary, {{"k", 1}}}, {5, ValueKind::Any, "default"}, {99, ValueKind::Any, "default"},
    };
    for (const auto& k : cases) EXPECT_EQ(c.argumentAtIndex(k.index, "default", k.kind), k.expected) << k.index;
    EXPECT_EQ(c.stringArgument(1, "d"), "d");
    EXPECT_EQ(c.int64Argument(1), 5);
    EXPECT_TRUE(c.boolArgument(3));
    // Text does not count as true; it gives false.
    EXPECT_FALSE(c.boolArgument(0));
    // With no dictionary at the index the result is an empty object, so callers can look up keys
    // without checking first.
    EXPECT_EQ(c.dictionaryArgument(0), Value::object());
}

TEST(InvokedUrlCommand, ArgumentsTakeBytesSentAheadOnce) {
    LTNByteStore uploads;
    // Stores the bytes ahead of the command and returns the id by which the command names them.
    const std::string id = uploads.keepArgument(Bytes(70000, 0x5A));
    // Builds a command whose second argument names stored bytes by id. The store is a pointer
    // because decoding must also cope with having none.
    const auto decode = [&](const std::string& ref, LTNByteStore* store) {
        return LTNInvokedUrlCommand::decode(
            Value::parse(R"(["cb","S","a",["x",{"LTNType":"ArrayBuffer","ref":")" + ref + R"("}]])"), store);
    };
    auto first = decode(id, &uploads);
    ASSERT_TRUE(first.command) << first.error;
    EXPECT_EQ(first.command->arguments()[1].get_binary(), Bytes(70000, 0x5A));
    // Decoding took the bytes out of the store, so the same reference cannot be used again.
    EXPECT_EQ(uploads.count(), 0u);
    // Taken, unknown, or with nowhere to take it from: the command is refused with a reason.
    for (const auto& refused : {decode(id, &uploads), decode("nope", &uploads), decode(id, nullptr)}) {
        EXPECT_FALSE(refused.command);
        EXPECT_EQ(refused.callbackId, "cb");
        // Arguments are counted from 0, so the buffer after "x" is argument 1.
        EXPECT_EQ(refused.error, "argument 1 refers to bytes the host does not hold");
    }
}

TEST(ByteStore, LargeBytesAreReferredFromTheThresholdOnAndReadOnce) {
    LTNByteStore store;
    const std::string base = "app://localhost/_lanthorn_bytes_/";
    // Sizes just below, at and just above the threshold: bytes of exactly the threshold are
    // already referred.
    struct Case {
        std::size_t size;
        bool referred;
    } cases[] = {{kByteReferenceThreshold - 1, false}, {kByteReferenceThreshold, true}, {kByteReferenceThreshold + 1, true}};
    for (const auto& c : cases) {
        // Counts the buffers replaced by a reference. It is passed to both calls below, and the
        // final check expects at most 1, so the call without a base URL must add nothing.
        std::size_t referred = 0;
        // Without a base URL (no engine to serve them) nothing is kept.
        Value kept = store.referLargeBytes(Value::binary(Bytes(c.size, 1)), kByteReferenceThreshold, &referred);
        EXPECT_TRUE(kept.is_binary());
        store.setBaseURL(base);
        // The buffer lies in an array inside an object, to show that the whole message is searched
        // and not just its top level.
        Value message = store.referLargeBytes(
            Value{{"status", 200}, {"parts", Value::array({Value::binary(Bytes(c.size, 7)), "text"})}},
            kByteReferenceThreshold, &referred);
        // Taken away again, so the next row also begins without a base URL.
        store.setBaseURL("");
        EXPECT_EQ(referred, c.referred ? 1u : 0u) << c.size;
        const Value& part = message["parts"][0];
        if (!c.referred) {
            // Below the threshold the bytes stay in the message untouched, and there is no
            // reference to follow.
            EXPECT_EQ(part.get_binary().size(), c.size);
            continue;
        }
        EXPECT_EQ(part["LTNType"], "ArrayBuffer");
        EXPECT_EQ(part["byteLength"], c.size);
        const std::string url = part["ref"].get<std::string>();
        // Stops when the prefix is wrong, because the id is cut out by the length of the base URL.
        ASSERT_EQ(url.rfind(base, 0), 0u) << url;
        const std::string id = url.substr(base.size());
        EXPECT_EQ(id.size(), 32u);  // 128 random bits
        auto bytes = store.take(id);
        // An unknown id gives no value, so this must hold before the bytes are read on the next
        // line.
        ASSERT_TRUE(bytes);
        EXPECT_EQ(*bytes, Bytes(c.size, 7));
        EXPECT_FALSE(store.take(id)) << "a second read";
    }
    // Empty at the end: the small buffer was never stored, and the two large ones were each taken.
    EXPECT_EQ(store.count(), 0u);
}

TEST(ByteStore, UnreadBytesExpireAndClearGoesAtOnce) {
    // Replaces the clock before the store is used, so ages can be set to the millisecond without
    // waiting.
    test::FakeClockScope time;
    LTNByteStore store;
    const std::string early = store.keepArgument(Bytes(10, 1));
    // One millisecond short of the lifetime, so the first entry is as old as it can get and still
    // be held.
    time.clock.advanceMs(LTNByteStore::kLifetimeSeconds * 1000 - 1);
    const std::string late = store.keepArgument(Bytes(10, 2));
    // The return value tells whether entries remain: true here with two and below with one, false
    // once the store is empty.
    EXPECT_TRUE(store.dropExpired());
    EXPECT_EQ(store.count(), 2u);
    // The first entry now reaches exactly its lifetime, which already counts as expired. The
    // second is 1 ms old and stays.
    time.clock.advanceMs(1);
    EXPECT_FALSE(store.take(early)) << "expired, even before it was dropped";
    EXPECT_TRUE(store.dropExpired());
    EXPECT_EQ(store.count(), 1u);
    store.clear();
    EXPECT_FALSE(store.take(late));
    EXPECT_FALSE(store.dropExpired());
}

TEST(PluginResult, MessageJsonOfEveryKind) {
    using S = LTNCommandStatus;
    // The integer rows sit at the ends of their ranges and must come out digit for digit. NaN
    // becomes null, as JSON has no way to write it. Dictionary keys come out sorted, so {"b", "a"}
    // prints a first. A byte that is not valid UTF-8 is replaced by U+FFFD, written EF BF BD,
    // instead of making the whole result fail.
    struct Case {
        LTNPluginResult result;
        const char* json;
    } cases[] = {
        {LTNPluginResult::resultWithStatus(S::Ok), "null"},
        {LTNPluginResult::messageAsString(S::Ok, "abc"), R"("abc")"},
        {LTNPluginResult::messageAsArray(S::Ok, {1, "a"}), R"([1,"a"])"},
        {LTNPluginResult::messageAsInt(S::Ok, -2147483647 - 1), "-2147483648"},
        {LTNPluginResult::messageAsNSInteger(S::Ok, INT64_MIN), "-9223372036854775808"},
        {LTNPluginResult::messageAsNSUInteger(S::Ok, UINT64_MAX), "18446744073709551615"},
        {LTNPluginResult::messageAsDouble(S::Ok, 0.5), "0.5"},
        {LTNPluginResult::messageAsDouble(S::Ok, std::nan("")), "null"},
        {LTNPluginResult::messageAsBool(S::Ok, false), "false"},
        {LTNPluginResult::messageAsDictionary(S::Ok, {{"b", 2}, {"a", 1}}), R"({"a":1,"b":2})"},
        {LTNPluginResult::messageAsArrayBuffer(S::Ok, {'a', 'b', 'c'}), R"({"LTNType":"ArrayBuffer","data":"YWJj"})"},
        {LTNPluginResult::messageAsMultipart(S::Ok, Value::array({Value::binary({'a', 'b', 'c'}), "x", 3})),
         R"({"LTNType":"MultiPart","messages":[{"LTNType":"ArrayBuffer","data":"YWJj"},"x",3]})"},
        {LTNPluginResult::messageToErrorObject(S::Error, 7), R"({"code":7})"},
        {LTNPluginResult::messageAsString(S::Ok, std::string("bad \xff")), "\"bad \xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result.argumentsAsJSON(), c.json);
    EXPECT_STREQ(statusText(S::JsonError), "JSON error");
    EXPECT_STREQ(statusText(S::NoResult), "No result");
}

}  // namespace
}  // namespace ltn
