#include "HttpResponseDecoder.hpp"

#include "TextEncodings.hpp"
#include "platform/Base64.hpp"

namespace ltn {

ResponseDecoder responseDecoderForType(std::string_view responseType) {
    return responseType == "text" || responseType == "json" ? ResponseDecoder::Text : ResponseDecoder::Binary;
}

bool isAcceptableStatus(long status) { return status >= 200 && status <= 299; }

DecodedResponse decodeResponse(ResponseDecoder decoder, long status, Bytes&& body,
                               std::optional<std::string_view> contentType) {
    std::optional<std::string> charset;
    if (contentType) charset = charsetParameter(*contentType);
    const auto decode = [&]() -> std::optional<std::string> {
        if (body.empty()) return std::string();
        return decodeWithCharsetRule(body, charset);
    };

    DecodedResponse result;
    if (decoder == ResponseDecoder::Text) {
        // Decoding comes before the status check: an undecodable 200 fails.
        auto text = decode();
        if (!text) {
            result.errorText = kCharsetDecodeFailure;
            return result;
        }
        if (!isAcceptableStatus(status)) {
            if (!body.empty()) result.errorText = std::move(text);
            return result;
        }
        result.accepted = true;
        result.data = std::move(text);
        return result;
    }

    if (!isAcceptableStatus(status)) {
        if (!body.empty()) result.errorText = decode();
        return result;
    }
    result.accepted = true;
    result.data = base64Encode(body);
    Bytes().swap(body);
    return result;
}

}  // namespace ltn
