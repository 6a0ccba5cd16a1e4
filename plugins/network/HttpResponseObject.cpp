/*
 * Builds the command status and message object that answer the page for a finished transfer.
 * Cancellation is tested first, then a transport failure, then the decoded response, and the first
 * that applies shapes the object. Downloads reuse this path for their failures and put their own
 * error text over it; local and setup failures get small fixed objects.
 */
#include "HttpResponseObject.hpp"

namespace ltn {

namespace {

void addResponse(Value& object, const HttpResponseHead& head) {
    object["url"] = head.url;
    object["headers"] = lowercasedHeaderDictionary(head.headers);
}

// A sink of another type, or none, yields no blocks, so the response is decoded as if its body
// were empty.
std::vector<Bytes> bodyOf(HttpCompletion& completion) {
    if (auto* memory = dynamic_cast<MemoryBodySink*>(completion.sink.get())) return memory->takeBlocks();
    return {};
}

}  // namespace

HttpAnswer answerForCompletion(HttpCompletion&& completion, ResponseDecoder decoder, bool isHead, bool cancelled,
                               bool networkAvailable) {
    Value object = Value::object();
    // The flag wins even over a Completed outcome: a page that aborts just as the last byte
    // arrives still gets -8.
    if (cancelled || completion.outcome == HttpCompletion::Outcome::Cancelled) {
        object["status"] = -8;
        object["error"] = kRequestAbortedText;
        if (completion.response) addResponse(object, *completion.response);
        return {LTNCommandStatus::Error, std::move(object)};
    }
    if (completion.outcome == HttpCompletion::Outcome::Failed) {
        if (!completion.response) {
            const HttpTransportError error = adjustForNetworkAvailability(completion.error, networkAvailable);
            object["status"] = negativeStatus(error);
            object["error"] = transportErrorText(error);
            return {LTNCommandStatus::Error, std::move(object)};
        }
        // The response arrived and the transfer broke afterwards: its status
        // and headers, no decoded body.
        object["status"] = completion.response->status;
        addResponse(object, *completion.response);
        // A 200 that breaks off midway thus keeps status 200 but is an error, without an "error"
        // text.
        return {LTNCommandStatus::Error, std::move(object)};
    }

    // A Completed outcome must carry a response, as HttpTransfer::finish provides; it is
    // dereferenced untested.
    const HttpResponseHead& head = *completion.response;
    const std::string* contentType = findHeader(head.headers, "Content-Type");
    DecodedResponse decoded =
        decodeResponse(decoder, head.status, bodyOf(completion),
                       contentType ? std::optional<std::string_view>(*contentType) : std::nullopt);
    object["status"] = head.status;
    addResponse(object, head);
    if (decoded.accepted) {
        // For HEAD even the empty string decoded from the missing body is kept out of the object.
        if (!isHead && decoded.data) object["data"] = std::move(*decoded.data);
        if (!isHead && decoded.bytes) object["data"] = Value::binary(std::move(*decoded.bytes));
        return {LTNCommandStatus::Ok, std::move(object)};
    }
    // Also reached by a 200 whose text could not be decoded. A failure with an empty body has no
    // "error" key.
    if (decoded.errorText) object["error"] = std::move(*decoded.errorText);
    return {LTNCommandStatus::Error, std::move(object)};
}

// Ask before answerForCompletion, which takes the blocks out of the sink. Sinks other than the
// memory one count as 0.
std::size_t responseBodySize(const HttpCompletion& completion) {
    const auto* memory = dynamic_cast<const MemoryBodySink*>(completion.sink.get());
    return memory ? static_cast<std::size_t>(memory->size()) : 0;
}

HttpAnswer downloadAnswer(HttpCompletion&& completion, bool cancelled, bool networkAvailable) {
    const bool succeeded = !cancelled && completion.outcome == HttpCompletion::Outcome::Completed &&
                           completion.response && completion.response->status >= 200 && completion.response->status < 300;
    if (succeeded) {
        Value object = Value::object();
        object["status"] = completion.response->status;
        addResponse(object, *completion.response);
        return {LTNCommandStatus::Ok, std::move(object)};
    }
    // The shared path supplies the status and headers; its error text is then replaced, so an
    // aborted download still reads -8 but with the download's message.
    HttpAnswer answer = answerForCompletion(std::move(completion), ResponseDecoder::Text, false, cancelled, networkAvailable);
    answer.status = LTNCommandStatus::Error;
    answer.message.erase("data");
    answer.message["error"] = kDownloadFailedText;
    return answer;
}

// The 500 is set here and does not come from a server.
HttpAnswer localFileFailureAnswer(std::string text) {
    return {LTNCommandStatus::Error, Value{{"status", 500}, {"error", std::move(text)}}};
}

HttpAnswer setupFailureAnswer(const std::string& why) {
    Value object = Value::object();
    if (!why.empty()) object["error"] = why;
    object["status"] = -1;
    return {LTNCommandStatus::Error, std::move(object)};
}

}  // namespace ltn
