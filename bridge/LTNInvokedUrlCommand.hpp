#pragma once
// One decoded page command: [callbackId, service, action, [arguments]].
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <string_view>

#include "platform/Value.hpp"

namespace ltn {

class LTNByteStore;

class LTNInvokedUrlCommand;
using CommandPtr = std::shared_ptr<const LTNInvokedUrlCommand>;

class LTNInvokedUrlCommand {
public:
    struct Decoded {
        CommandPtr command;                     // set when the wire command was sound
        std::string error;                      // why it was refused otherwise
        std::optional<std::string> callbackId;  // of a refused command, when readable
    };
    // Checks the shape (four positions, string names, an argument array) and
    // decodes top-level ArrayBuffer arguments with strict Base64, or takes
    // their bytes from `uploads` when they name bytes sent ahead ("ref").
    static Decoded decode(const Value& wire);
    static Decoded decode(Value&& wire, LTNByteStore* uploads = nullptr);  // takes the arguments without a copy
    // nullptr when the wire command is malformed.
    static CommandPtr commandFromJson(const Value& wire);

    LTNInvokedUrlCommand(Value arguments, std::optional<std::string> callbackId, std::string className,
                         std::string methodName);

    const Value& arguments() const { return arguments_; }  // always an array
    const std::optional<std::string>& callbackId() const { return callbackId_; }
    const std::string& className() const { return className_; }
    const std::string& methodName() const { return methodName_; }
    std::size_t argumentCount() const { return arguments_.size(); }

    // The argument, or `withDefault` when the index is past the end, the
    // element is JSON null, or it is not of kind `andClass`.
    Value argumentAtIndex(std::size_t index, Value withDefault = nullptr, ValueKind andClass = ValueKind::Any) const;
    // The argument without a copy, or nullptr when missing or null.
    const Value* argumentPtr(std::size_t index) const;

    // Typed readers with the same forgiving rules.
    std::string stringArgument(std::size_t index, std::string withDefault = {}) const;
    std::optional<std::string> optionalStringArgument(std::size_t index) const;
    std::int64_t int64Argument(std::size_t index, std::int64_t withDefault = 0) const;
    double doubleArgument(std::size_t index, double withDefault = 0) const;
    bool boolArgument(std::size_t index, bool withDefault = false) const;
    Value dictionaryArgument(std::size_t index) const;  // {} when missing or not a dictionary
    Value arrayArgument(std::size_t index) const;       // [] when missing or not an array
    // String readers without a copy (arguments can be megabytes): the string,
    // or nullptr / an empty view when missing or not a string.
    const std::string* stringArgumentPtr(std::size_t index) const;
    std::string_view stringArgumentView(std::size_t index) const;

private:
    Value arguments_;
    std::optional<std::string> callbackId_;
    std::string className_;
    std::string methodName_;
};

}  // namespace ltn
