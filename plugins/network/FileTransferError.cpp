#include "FileTransferError.hpp"

#include "platform/Log.hpp"

namespace ltn {

namespace {

// An ordered object: the page (and its log) sees the keys in this order.
std::string orderedText(const std::vector<std::pair<std::string, Value>>& fields) {
    std::string text = "{";
    for (const auto& [key, value] : fields) {
        if (text.size() > 1) text += ',';
        text += Value(key).dump() + ':' + dumpJson(value);
    }
    return text + "}";
}

Value make(FileTransferErrorCode code, const std::optional<std::string>& source,
           const std::optional<std::string>& target, std::optional<long> httpStatus,
           const std::optional<std::string>& body) {
    std::vector<std::pair<std::string, Value>> fields;
    fields.emplace_back("code", static_cast<int>(code));
    if (source) fields.emplace_back("source", *source);
    if (target) fields.emplace_back("target", *target);
    if (httpStatus) fields.emplace_back("http_status", *httpStatus);
    if (body) fields.emplace_back("body", *body);
    logf("FileTransferError %@", orderedText(fields));
    Value error = Value::object();
    for (auto& [key, value] : fields) error[key] = std::move(value);
    return error;
}

}  // namespace

Value createFileTransferError(FileTransferErrorCode code, const std::optional<std::string>& source,
                              const std::optional<std::string>& target) {
    return make(code, source, target, std::nullopt, std::nullopt);
}

Value createFileTransferError(FileTransferErrorCode code, const std::optional<std::string>& source,
                              const std::optional<std::string>& target, long httpStatus,
                              const std::optional<std::string>& body) {
    return make(code, source, target, httpStatus, body);
}

}  // namespace ltn
