#pragma once
// Turns a finished response into the page's "data" or the failure text.
// Only statuses 200-299 are accepted; any content type is.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Value.hpp"

namespace ltn {

enum class ResponseDecoder {
    Text,    // "text" and "json": the body decoded by the charset rule
    Binary,  // anything else: standard Base64 of the raw bytes
    // As Binary, but a body of kByteReferenceThreshold bytes or more stays
    // raw bytes (for a page side that fetches them by reference).
    RawBinary,
};
ResponseDecoder responseDecoderForType(std::string_view responseType);

inline constexpr const char* kCharsetDecodeFailure =
    "Could not decode response data due to invalid or unknown charset encoding";

struct DecodedResponse {
    bool accepted = false;
    std::optional<std::string> data;       // on acceptance
    std::optional<Bytes> bytes;            // on acceptance, RawBinary past the threshold
    std::optional<std::string> errorText;  // the body text attached to a failure
};

bool isAcceptableStatus(long status);

// `body` is consumed: the Base64 path frees it block by block as it goes.
DecodedResponse decodeResponse(ResponseDecoder decoder, long status, std::vector<Bytes>&& body,
                               std::optional<std::string_view> contentType);
DecodedResponse decodeResponse(ResponseDecoder decoder, long status, Bytes&& body,
                               std::optional<std::string_view> contentType);

// Standard Base64 of the blocks' bytes in order, freeing each block once read.
std::string base64EncodeBlocks(std::vector<Bytes>&& blocks);

}  // namespace ltn
