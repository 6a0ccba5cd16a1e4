#pragma once
// The error objects a file transfer fails with: "code", "source", "target",
// and in the extended form "http_status" and "body", in that order.
#include <optional>
#include <string>
#include <string_view>

#include "platform/Value.hpp"

namespace ltn {

enum class FileTransferErrorCode {
    FileNotFound = 1,    // the local source, a local file problem, or a download's 404
    InvalidUrl = 2,      // the server URL, the target or a data URL
    ConnectionError = 3,  // the transfer failed, or a status outside 200 to 299
    Aborted = 4,
    NotModified = 5,     // a download's 304
};

// Logged as "FileTransferError %@" when made. An absent body is left out.
Value createFileTransferError(FileTransferErrorCode code, std::string_view source, std::string_view target);
Value createFileTransferError(FileTransferErrorCode code, std::string_view source, std::string_view target,
                              long httpStatus, const std::optional<std::string>& body);

}  // namespace ltn
