/*
 * Builds the error object for a failed transfer and logs the same fields as JSON text. Both public
 * overloads go through make, which collects the fields in an ordered list, writes the log text
 * from that list and only then moves the values into the returned object.
 */
#include "FileTransferError.hpp"

#include "platform/Log.hpp"
#include "platform/Utf8.hpp"

namespace ltn {

namespace {

// Limits the log line only; the returned object carries the source and body in full.
constexpr std::size_t kLoggedBytes = 4096;

// An ordered object: the page (and its log) sees the keys in this order.
std::string orderedText(const std::vector<std::pair<std::string, Value>>& fields) {
    std::string text = "{";
    for (const auto& [key, value] : fields) {
        // The text starts as "{", so a length above 1 means a field is already there and needs a
        // comma after it.
        if (text.size() > 1) text += ',';
        text += Value(key).dump() + ':' + dumpJson(value);
    }
    return text + "}";
}

Value make(FileTransferErrorCode code, std::string_view source, std::string_view target,
           std::optional<long> httpStatus, const std::optional<std::string>& body) {
    std::vector<std::pair<std::string, Value>> fields;
    fields.emplace_back("code", static_cast<int>(code));
    fields.emplace_back("source", std::string(source));
    fields.emplace_back("target", std::string(target));
    // A missing status leaves its key out instead of setting it to null.
    if (httpStatus) fields.emplace_back("http_status", *httpStatus);
    if (body) fields.emplace_back("body", *body);
    // A data URL source can be megabytes: the log keeps its start.
    const std::string text = orderedText(fields);
    logf("FileTransferError %@", std::string_view(text).substr(0, utf8PrefixLength(text, kLoggedBytes)));
    Value error = Value::object();
    for (auto& [key, value] : fields) error[key] = std::move(value);
    return error;
}

}  // namespace

Value createFileTransferError(FileTransferErrorCode code, std::string_view source, std::string_view target) {
    return make(code, source, target, std::nullopt, std::nullopt);
}

Value createFileTransferError(FileTransferErrorCode code, std::string_view source, std::string_view target,
                              long httpStatus, const std::optional<std::string>& body) {
    return make(code, source, target, httpStatus, body);
}

}  // namespace ltn
