#include <gtest/gtest.h>

#include "bridge/LTNInvokedUrlCommand.hpp"
#include "bridge/LTNPluginResult.hpp"
#include "support/TestSupport.hpp"

namespace ltn {
namespace {

TEST(InvokedUrlCommand, DecodesOrRefusesWireCommands) {
    struct Case {
        const char* wire;
        bool accepted;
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
        EXPECT_EQ(decoded.command ? decoded.command->callbackId() : decoded.callbackId, c.callbackId) << c.wire;
        if (!c.accepted) {
            EXPECT_FALSE(decoded.error.empty()) << c.wire;
        }
    }
}

TEST(InvokedUrlCommand, ConvertsOnlyTopLevelArrayBuffers) {
    auto command = LTNInvokedUrlCommand::commandFromJson(Value::parse(R"(["cb","S","a",[
        {"LTNType":"ArrayBuffer","data":"YWJj"},
        [{"LTNType":"ArrayBuffer","data":"YWJj"}],
        {"LTNType":"ArrayBuffer"},
        {"LTNType":"Other","data":"YWJj"},
        null
    ]])"));
    ASSERT_TRUE(command);
    const Value& args = command->arguments();
    ASSERT_TRUE(args[0].is_binary());
    EXPECT_EQ(args[0].get_binary(), (Bytes{'a', 'b', 'c'}));
    EXPECT_TRUE(args[1][0].is_object());
    EXPECT_TRUE(args[2].is_object());
    EXPECT_TRUE(args[3].is_object());
    EXPECT_TRUE(args[4].is_null());
    EXPECT_EQ(args.size(), 5u);
}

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
    EXPECT_FALSE(c.boolArgument(0));
    EXPECT_EQ(c.dictionaryArgument(0), Value::object());
}

TEST(PluginResult, MessageJsonOfEveryKind) {
    using S = LTNCommandStatus;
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
