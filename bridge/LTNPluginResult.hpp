#pragma once
// A plugin's answer: a status, an optional message and the keep-callback flag.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Value.hpp"

namespace ltn {

enum class LTNCommandStatus : std::uint32_t {
    NoResult = 0,
    Ok = 1,
    ClassNotFound = 2,
    IllegalAccess = 3,
    InstantiationError = 4,
    MalformedUrl = 5,
    IoError = 6,
    InvalidAction = 7,
    JsonError = 8,
    Error = 9,
};

const char* statusText(LTNCommandStatus status);

class LTNPluginResult {
public:
    LTNPluginResult() = default;  // NoResult, no message
    LTNPluginResult(LTNCommandStatus status, Value message);

    static LTNPluginResult resultWithStatus(LTNCommandStatus status);
    static LTNPluginResult messageAsString(LTNCommandStatus status, std::string message);
    static LTNPluginResult messageAsArray(LTNCommandStatus status, Value list);
    static LTNPluginResult messageAsInt(LTNCommandStatus status, std::int32_t message);
    static LTNPluginResult messageAsNSInteger(LTNCommandStatus status, std::int64_t message);
    static LTNPluginResult messageAsNSUInteger(LTNCommandStatus status, std::uint64_t message);
    static LTNPluginResult messageAsDouble(LTNCommandStatus status, double message);
    static LTNPluginResult messageAsBool(LTNCommandStatus status, bool message);
    static LTNPluginResult messageAsDictionary(LTNCommandStatus status, Value dictionary);
    static LTNPluginResult messageAsArrayBuffer(LTNCommandStatus status, Bytes bytes);
    static LTNPluginResult messageAsMultipart(LTNCommandStatus status, Value list);
    static LTNPluginResult messageToErrorObject(LTNCommandStatus status, std::int32_t errorCode);

    LTNCommandStatus status() const { return status_; }
    // The message; its bytes become ArrayBuffer objects in the result script
    // (or references, for a page side that takes them).
    const Value& message() const& { return message_; }
    Value&& message() && { return std::move(message_); }
    bool keepCallback() const { return keepCallback_; }
    void setKeepCallbackAsBool(bool keep) { keepCallback_ = keep; }
    LTNPluginResult& keepingCallback(bool keep = true) {
        keepCallback_ = keep;
        return *this;
    }

    // Host-only companion object; never sent to the page.
    const std::shared_ptr<void>& associatedObject() const { return associatedObject_; }
    void setAssociatedObject(std::shared_ptr<void> object) { associatedObject_ = std::move(object); }

    // The message's own JSON text (string, number, object, null...).
    std::string argumentsAsJSON() const;

private:
    LTNCommandStatus status_ = LTNCommandStatus::NoResult;
    Value message_;
    bool keepCallback_ = false;
    std::shared_ptr<void> associatedObject_;
};

}  // namespace ltn
