#pragma once
// The response object a request answers with: "status", "url", lower-cased
// "headers", and "data" or "error".
#include <optional>
#include <string>

#include "HttpRequest.hpp"
#include "HttpResponseDecoder.hpp"
#include "bridge/LTNPluginResult.hpp"

namespace ltn {

inline constexpr const char* kRequestAbortedText = "Request was aborted";

struct HttpAnswer {
    LTNCommandStatus status = LTNCommandStatus::Error;
    Value message;
};

// Turns a finished request into the page's answer. `cancelled` is true when
// the page aborted the request, whatever the engine reported last.
// `networkAvailable` tells host and connection failures from being offline.
HttpAnswer answerForCompletion(HttpCompletion&& completion, ResponseDecoder decoder, bool isHead, bool cancelled,
                               bool networkAvailable = true);

// The size of the body a completion carries in memory.
std::size_t responseBodySize(const HttpCompletion& completion);

inline constexpr const char* kDownloadFailedText = "There was an error downloading the file";
inline constexpr const char* kUploadFileFailedText = "Could not add file to post body.";
inline constexpr const char* kDownloadFolderFailedText = "Could not create path to save downloaded file";
inline constexpr const char* kDownloadWriteFailedText = "Could not write the data to the given filePath.";

// A download's answer before its file is moved into place: Ok with
// "status", "url" and "headers" for a 2xx; otherwise the request's error
// answer without a body and with the download's own error text.
HttpAnswer downloadAnswer(HttpCompletion&& completion, bool cancelled, bool networkAvailable = true);
// { "status": 500, "error": text }.
HttpAnswer localFileFailureAnswer(std::string text);

// A request that could not be built: { "error": why, "status": -1 }.
HttpAnswer setupFailureAnswer(const std::string& why);

}  // namespace ltn
