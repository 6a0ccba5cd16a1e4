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

// A request that could not be built: { "error": why, "status": -1 }.
HttpAnswer setupFailureAnswer(const std::string& why);

}  // namespace ltn
