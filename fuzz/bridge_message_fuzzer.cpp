// A page's script message as the bridge reads it: JSON text, then the wire
// command [callbackId, service, action, [arguments]], then every argument
// reader a plugin action uses. Pages are outside code: nothing they send
// may crash the host.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.hpp"
#include "TextParts.hpp"
#include "bridge/LTNInvokedUrlCommand.hpp"
#include "platform/Value.hpp"

using namespace ltn;

namespace {

constexpr ValueKind kKinds[] = {ValueKind::Any,   ValueKind::String,     ValueKind::Number, ValueKind::Boolean,
                                ValueKind::Array, ValueKind::Dictionary, ValueKind::Binary};

void readEveryArgument(const LTNInvokedUrlCommand& command) {
    FUZZ_CHECK(command.arguments().is_array());
    const Value fallback = "fallback";
    // One index past the end too: readers answer their defaults there.
    for (std::size_t i = 0; i <= command.argumentCount(); ++i) {
        for (ValueKind kind : kKinds) {
            const Value v = command.argumentAtIndex(i, fallback, kind);
            FUZZ_CHECK(isKind(v, kind) || v == fallback);
        }
        const Value* argument = command.argumentPtr(i);
        FUZZ_CHECK(argument == nullptr || !argument->is_null());
        (void)command.stringArgument(i, "x");
        (void)command.optionalStringArgument(i);
        (void)command.int64Argument(i, -1);
        (void)command.doubleArgument(i, -1);
        (void)command.boolArgument(i, true);
        FUZZ_CHECK(command.dictionaryArgument(i).is_object());
        FUZZ_CHECK(command.arrayArgument(i).is_array());
    }
}

// Results carry arguments back to the page (echoes, errors): both ways of
// writing them must give JSON that reads back as the same value.
void writeBack(const Value& arguments) {
    const Value expected = bytesToArrayBufferObjects(arguments);
    const JsonParseResult dumped = parseJson(dumpJson(arguments));
    FUZZ_CHECK(dumped.value && *dumped.value == expected);
    std::string appended;
    appendJson(appended, arguments);
    const JsonParseResult again = parseJson(appended);
    FUZZ_CHECK(again.value && *again.value == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    JsonParseResult parsed = parseJson(fuzz::asText(data, size));
    FUZZ_CHECK(parsed.value.has_value() == parsed.error.empty());
    if (!parsed.value) return 0;

    const LTNInvokedUrlCommand::Decoded copied = LTNInvokedUrlCommand::decode(*parsed.value);
    const LTNInvokedUrlCommand::Decoded moved = LTNInvokedUrlCommand::decode(std::move(*parsed.value), nullptr);
    FUZZ_CHECK((copied.command != nullptr) == copied.error.empty());
    FUZZ_CHECK(copied.error == moved.error && copied.callbackId == moved.callbackId);
    if (!moved.command) return 0;

    const LTNInvokedUrlCommand& command = *moved.command;
    FUZZ_CHECK(command.arguments() == copied.command->arguments());
    FUZZ_CHECK(command.callbackId() == moved.callbackId);
    FUZZ_CHECK(command.className() == copied.command->className());
    FUZZ_CHECK(command.methodName() == copied.command->methodName());
    readEveryArgument(command);
    writeBack(command.arguments());
    return 0;
}
