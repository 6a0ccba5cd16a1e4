/*
 * Builds the answers a plugin gives to a command: the static functions wrap one kind of message
 * each with a status, and statusText() puts a status into words. The array, multipart and
 * dictionary builders replace a message of the wrong type with an empty one, so the shape holds.
 * The keep-callback flag starts false and is set afterwards.
 */
#include "LTNPluginResult.hpp"

namespace ltn {

const char* statusText(LTNCommandStatus status) {
    // The position is the enum value: InvalidAction is 7 and finds "Invalid action" at index 7. A
    // new status needs its text at the matching place.
    static constexpr const char* kTexts[] = {"No result",      "OK",           "Class not found", "Illegal access",
                                             "Instantiation error", "Malformed url", "IO error",  "Invalid action",
                                             "JSON error",     "Error"};
    const auto i = static_cast<std::uint32_t>(status);
    // Any number can be cast to the enum, so the index is checked: 12 is not below 10 and gives
    // "Error".
    return i < std::size(kTexts) ? kTexts[i] : "Error";
}

LTNPluginResult::LTNPluginResult(LTNCommandStatus status, Value message)
    : status_(status), message_(std::move(message)) {}

LTNPluginResult LTNPluginResult::resultWithStatus(LTNCommandStatus status) { return LTNPluginResult(status, nullptr); }

LTNPluginResult LTNPluginResult::messageAsString(LTNCommandStatus status, std::string message) {
    return LTNPluginResult(status, Value(std::move(message)));
}

LTNPluginResult LTNPluginResult::messageAsArray(LTNCommandStatus status, Value list) {
    // A string or null passed as the list becomes an empty array.
    return LTNPluginResult(status, list.is_array() ? std::move(list) : Value::array());
}

LTNPluginResult LTNPluginResult::messageAsInt(LTNCommandStatus status, std::int32_t message) {
    return LTNPluginResult(status, Value(message));
}

LTNPluginResult LTNPluginResult::messageAsNSInteger(LTNCommandStatus status, std::int64_t message) {
    return LTNPluginResult(status, Value(message));
}

LTNPluginResult LTNPluginResult::messageAsNSUInteger(LTNCommandStatus status, std::uint64_t message) {
    return LTNPluginResult(status, Value(message));
}

LTNPluginResult LTNPluginResult::messageAsDouble(LTNCommandStatus status, double message) {
    return LTNPluginResult(status, Value(message));
}

LTNPluginResult LTNPluginResult::messageAsBool(LTNCommandStatus status, bool message) {
    return LTNPluginResult(status, Value(message));
}

LTNPluginResult LTNPluginResult::messageAsDictionary(LTNCommandStatus status, Value dictionary) {
    return LTNPluginResult(status, dictionary.is_object() ? std::move(dictionary) : Value::object());
}

LTNPluginResult LTNPluginResult::messageAsArrayBuffer(LTNCommandStatus status, Bytes bytes) {
    return LTNPluginResult(status, Value::binary(std::move(bytes)));
}

LTNPluginResult LTNPluginResult::messageAsMultipart(LTNCommandStatus status, Value list) {
    Value messages = list.is_array() ? std::move(list) : Value::array();
    // A list of two messages gives an object whose LTNType is "MultiPart" and whose messages field
    // holds both in order.
    return LTNPluginResult(status, Value{{"LTNType", "MultiPart"}, {"messages", std::move(messages)}});
}

LTNPluginResult LTNPluginResult::messageToErrorObject(LTNCommandStatus status, std::int32_t errorCode) {
    return LTNPluginResult(status, Value{{"code", errorCode}});
}

// Covers the message alone; the status and the keep-callback flag are not in the text.
std::string LTNPluginResult::argumentsAsJSON() const {
    std::string json;
    appendJson(json, message_);
    return json;
}

}  // namespace ltn
