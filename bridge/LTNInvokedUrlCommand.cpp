/*
 * Turns one wire array into an immutable command and gives plugins forgiving readers for its
 * arguments. Decoding checks the shape position by position, then swaps ArrayBuffer objects for
 * binary values, and stops at the first fault with an error text. The readers all go through
 * argumentPtr, which treats an index past the end and a JSON null alike, so a plugin sees its
 * default in both cases.
 */
#include "LTNInvokedUrlCommand.hpp"

#include "LTNByteStore.hpp"
#include "platform/Base64.hpp"

namespace ltn {

namespace {
// Either "data" or "ref" must be there, which argumentBytes relies on when it reads "data" without
// looking for it first.
bool isArrayBufferObject(const Value& v) {
    if (!v.is_object()) return false;
    auto type = v.find("LTNType");
    return type != v.end() && type->is_string() && *type == "ArrayBuffer" && (v.contains("data") || v.contains("ref"));
}

// A "ref" wins over "data". It fails when no upload store was given, so the const overload of
// decode, which passes none, refuses such arguments.
std::optional<Bytes> argumentBytes(const Value& object, LTNByteStore* uploads) {
    if (auto ref = object.find("ref"); ref != object.end()) {
        if (!uploads || !ref->is_string()) return std::nullopt;
        return uploads->takeBytes(ref->get_ref<const std::string&>());
    }
    const Value& data = object["data"];
    return data.is_string() ? base64Decode(data.get_ref<const std::string&>()) : std::nullopt;
}
}  // namespace

// Copies the whole wire value so that the moving overload can take it apart; large arguments are
// cheaper through that one.
LTNInvokedUrlCommand::Decoded LTNInvokedUrlCommand::decode(const Value& wire) { return decode(Value(wire)); }

LTNInvokedUrlCommand::Decoded LTNInvokedUrlCommand::decode(Value&& wire, LTNByteStore* uploads) {
    Decoded d;
    if (!wire.is_array() || wire.size() != 4) {
        d.error = "not an array of four positions";
        return d;
    }
    // Read before the other checks so that a later refusal still carries the identifier and the
    // page can be answered. Null is sound and means the command has no callback.
    if (wire[0].is_string()) d.callbackId = wire[0].get<std::string>();
    else if (!wire[0].is_null()) {
        d.error = "callback identifier is not a string";
        return d;
    }
    if (!wire[1].is_string() || !wire[2].is_string()) {
        d.error = "service or action name is not a string";
        return d;
    }
    if (!wire[3].is_array()) {
        d.error = "arguments are not an array";
        return d;
    }
    // Moved out after the shape checks have passed. From here on the caller's value has lost its
    // arguments, even if one of them is refused below.
    Value arguments = std::move(wire[3]);
    // Looks at top-level elements; an ArrayBuffer object nested inside another argument stays a
    // plain object.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (!isArrayBufferObject(arguments[i])) continue;
        std::optional<Bytes> bytes = argumentBytes(arguments[i], uploads);
        if (!bytes) {
            // The index counts from 0 within the argument array, so the first argument is
            // "argument 0". The object is still in place here, which lets its "ref" key pick the
            // wording.
            d.error = "argument " + std::to_string(i) +
                      (arguments[i].contains("ref") ? " refers to bytes the host does not hold"
                                                    : " holds ArrayBuffer data that is not valid Base64");
            return d;
        }
        arguments[i] = Value::binary(std::move(*bytes));
    }
    // The identifier is copied, not moved, so the result holds it for an accepted command as well.
    d.command = std::make_shared<LTNInvokedUrlCommand>(std::move(arguments), d.callbackId, wire[1].get<std::string>(),
                                                       wire[2].get<std::string>());
    return d;
}

// Drops the error text and the identifier; use decode when a refusal must be answered.
CommandPtr LTNInvokedUrlCommand::commandFromJson(const Value& wire) { return decode(wire).command; }

// Anything but an array becomes an empty one, so the readers can index and take the size without
// checking the type.
LTNInvokedUrlCommand::LTNInvokedUrlCommand(Value arguments, std::optional<std::string> callbackId,
                                           std::string className, std::string methodName)
    : arguments_(arguments.is_array() ? std::move(arguments) : Value::array()),
      callbackId_(std::move(callbackId)),
      className_(std::move(className)),
      methodName_(std::move(methodName)) {}

// The pointer leads into this command's own arguments and is good for as long as the command
// lives; keep the CommandPtr while using it.
const Value* LTNInvokedUrlCommand::argumentPtr(std::size_t index) const {
    if (index >= arguments_.size() || arguments_[index].is_null()) return nullptr;
    return &arguments_[index];
}

// Returns a copy, so a large argument is better read through argumentPtr.
Value LTNInvokedUrlCommand::argumentAtIndex(std::size_t index, Value withDefault, ValueKind andClass) const {
    const Value* v = argumentPtr(index);
    if (!v || !isKind(*v, andClass)) return withDefault;
    return *v;
}

std::string LTNInvokedUrlCommand::stringArgument(std::size_t index, std::string withDefault) const {
    const Value* v = argumentPtr(index);
    return v && v->is_string() ? v->get<std::string>() : withDefault;
}

// A null result tells a missing argument from an empty string, which the view reader below cannot
// do.
const std::string* LTNInvokedUrlCommand::stringArgumentPtr(std::size_t index) const {
    const Value* v = argumentPtr(index);
    return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

// The view borrows the command's string and must not outlive the command, for example in work
// passed to another thread without its CommandPtr.
std::string_view LTNInvokedUrlCommand::stringArgumentView(std::size_t index) const {
    const std::string* s = stringArgumentPtr(index);
    return s ? std::string_view(*s) : std::string_view();
}

std::optional<std::string> LTNInvokedUrlCommand::optionalStringArgument(std::size_t index) const {
    const Value* v = argumentPtr(index);
    if (v && v->is_string()) return v->get<std::string>();
    return std::nullopt;
}

std::int64_t LTNInvokedUrlCommand::int64Argument(std::size_t index, std::int64_t withDefault) const {
    const Value* v = argumentPtr(index);
    return v && isKind(*v, ValueKind::Number) ? int64Value(*v) : withDefault;
}

double LTNInvokedUrlCommand::doubleArgument(std::size_t index, double withDefault) const {
    const Value* v = argumentPtr(index);
    return v && isKind(*v, ValueKind::Number) ? doubleValue(*v) : withDefault;
}

bool LTNInvokedUrlCommand::boolArgument(std::size_t index, bool withDefault) const {
    const Value* v = argumentPtr(index);
    return v && isKind(*v, ValueKind::Number) ? boolValue(*v) : withDefault;
}

// Falls back to an empty object rather than null, so the caller can look up keys at once.
Value LTNInvokedUrlCommand::dictionaryArgument(std::size_t index) const {
    const Value* v = argumentPtr(index);
    return v && v->is_object() ? *v : Value::object();
}

Value LTNInvokedUrlCommand::arrayArgument(std::size_t index) const {
    const Value* v = argumentPtr(index);
    return v && v->is_array() ? *v : Value::array();
}

}  // namespace ltn
