/*
 * Turns one plugin result into the JavaScript text that delivers it to the page, whole or in
 * slices. The constructor decides which: it measures the payload, then either stores a finished
 * script in text_ or keeps the bare payload there and prepares closing_. next() then walks offset_
 * through that payload, wraps each slice in a script and ends with the closing one. Whole scripts
 * come from callbackScript, whose callers differ in how they append the payload.
 */
#include "LTNResultScripts.hpp"

#include <cstdint>
#include <string_view>

#include "platform/Value.hpp"

namespace ltn {

namespace {

constexpr std::string_view kExec = "lanthorn.require('lanthorn/exec').";
constexpr std::string_view kResultArrayCall = "lanthorn.nativeResult([\"";

void appendCall(std::string& out, std::string_view function, const std::string& callbackId) {
    out += kExec;
    out += function;
    out += "('";
    out += callbackId;
    out += "',";
}

std::string statusText(const LTNPluginResult& result) {
    return std::to_string(static_cast<std::uint32_t>(result.status()));
}

// "lanthorn.require('lanthorn/exec').nativeCallback('%@',%d,%@,%d, %d)", or
// "lanthorn.nativeResult([\"%@\",%d,%@,%d])", in one buffer, the payload
// written by `appendPayload`. Callback ids are checked to need no escaping.
template <typename AppendPayload>
std::string callbackScript(const LTNPluginResult& result, const std::string& callbackId, LTNResultForm form,
                           std::size_t payloadSize, AppendPayload appendPayload) {
    std::string script;
    // The text around id and payload is at most 69 characters with a ten-digit status, so 112
    // covers both forms.
    script.reserve(112 + callbackId.size() + payloadSize);
    if (form == LTNResultForm::Array) {
        script += kResultArrayCall;
        script += callbackId;
        script += "\",";
    } else {
        appendCall(script, "nativeCallback", callbackId);
    }
    script += statusText(result);
    script += ',';
    appendPayload(script);
    if (form == LTNResultForm::Array) script += result.keepCallback() ? ",1])" : ",0])";
    else script += result.keepCallback() ? ",1, 0)" : ",0, 0)";
    return script;
}

// Roughly the length of v's JSON text: enough to reserve the payload once, so
// a large answer is not copied again as its buffer grows.
std::size_t jsonSizeHint(const Value& v) {
    if (v.is_string()) return v.get_ref<const std::string&>().size() + 2;
    if (v.is_array()) {
        std::size_t n = 2;
        for (const Value& item : v) n += jsonSizeHint(item) + 1;
        return n;
    }
    if (v.is_object()) {
        std::size_t n = 2;
        // The 4 stands for two quotes, a colon and a comma. {"ab":"xyz"} gives 2 + 2 + 4 + 5 = 13
        // for 12 characters of text. Escapes are not counted.
        for (const auto& [key, item] : v.items()) n += key.size() + 4 + jsonSizeHint(item);
        return n;
    }
    return 24;
}

// Backs off to the start of a UTF-8 character, unless that empties the slice.
std::size_t sliceEnd(std::string_view payload, std::size_t begin, std::size_t sliceBytes) {
    const std::size_t limit = begin + sliceBytes;
    if (limit >= payload.size()) return payload.size();
    // With 4-byte slices, "abc" followed by a two-byte character puts the limit on that
    // character's second byte, so end steps back to 3 and the character opens the next slice.
    std::size_t end = limit;
    while (end > begin && (static_cast<unsigned char>(payload[end]) & 0xC0) == 0x80) --end;
    // Returning limit when backing off would reach begin keeps offset_ moving, so next() comes to
    // an end even on malformed text.
    return end > begin ? end : limit;
}

}  // namespace

std::string resultScript(const LTNPluginResult& result, const std::string& callbackId, LTNResultForm form) {
    const Value& message = result.message();
    return callbackScript(result, callbackId, form,
                          message.is_string() ? message.get_ref<const std::string&>().size() : 64,
                          [&](std::string& out) { appendJson(out, message); });
}

LTNResultScripts::LTNResultScripts(std::string script) : text_(std::move(script)) {}

LTNResultScripts::LTNResultScripts(const LTNPluginResult& result, const std::string& callbackId,
                                   std::size_t sliceBytes, LTNResultForm form)
    : sliceBytes_(sliceBytes), form_(form) {
    const Value& message = result.message();
    if (sliceBytes_ == 0) {
        text_ = resultScript(result, callbackId, form_);
        return;
    }
    bool isJson = false;
    if (message.is_string()) {
        const std::string& text = message.get_ref<const std::string&>();
        // The size is compared before escaping, so the finished script can be somewhat longer than
        // a slice.
        if (text.size() <= sliceBytes_) {
            text_ = resultScript(result, callbackId, form_);
            return;
        }
        // A string is sliced as its own characters, a container as its JSON text; isJson carries
        // the difference into the closing script.
        text_ = text;
    } else if (message.is_object() || message.is_array() || message.is_binary()) {
        const std::size_t hint = jsonSizeHint(message);
        text_.reserve(hint + hint / 16);
        appendJson(text_, message);
        if (text_.size() <= sliceBytes_) {
            // callbackScript fills a separate buffer, so the lambda can read text_ before the
            // result replaces it, and the JSON is not written twice.
            text_ = callbackScript(result, callbackId, form_, text_.size(), [&](std::string& out) { out += text_; });
            return;
        }
        isJson = true;
    } else {
        text_ = resultScript(result, callbackId, form_);
        return;
    }
    sliced_ = true;
    callbackId_ = callbackId;
    // Built now because this object keeps no reference to the result.
    appendCall(closing_, "nativeCallbackJoined", callbackId);
    closing_ += statusText(result);
    closing_ += isJson ? ",1," : ",0,";
    closing_ += result.keepCallback() ? "1)" : "0)";
}

std::optional<std::string> LTNResultScripts::next() {
    if (done_) return std::nullopt;
    if (!sliced_) {
        done_ = true;
        return std::move(text_);
    }
    if (offset_ >= text_.size()) {
        done_ = true;
        // Swapping with an empty string gives the payload's memory back before the closing script
        // is handed out.
        std::string().swap(text_);
        return std::move(closing_);
    }
    const std::size_t end = sliceEnd(text_, offset_, sliceBytes_);
    std::string script;
    script.reserve(80 + callbackId_.size() + (end - offset_) + (end - offset_) / 8);
    appendCall(script, "nativeCallbackPart", callbackId_);
    appendJsStringLiteral(script, std::string_view(text_).substr(offset_, end - offset_));
    script += ')';
    offset_ = end;
    return script;
}

}  // namespace ltn
