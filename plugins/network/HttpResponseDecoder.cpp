/*
 * Turns a body held as a list of blocks into decoded text, Base64 or raw bytes, as the decoder and
 * the status decide. The vector overload does the work; the single-buffer one wraps its bytes in
 * one block and forwards. The blocks are moved away on the way, so a body can be decoded once.
 */
#include "HttpResponseDecoder.hpp"

#include <algorithm>

#include "HttpBody.hpp"
#include "TextEncodings.hpp"
#include "bridge/LTNByteStore.hpp"
#include "platform/Base64.hpp"

namespace ltn {

// RawBinary is never picked here; a caller that wants raw bytes has to pass it itself.
ResponseDecoder responseDecoderForType(std::string_view responseType) {
    return responseType == "text" || responseType == "json" ? ResponseDecoder::Text : ResponseDecoder::Binary;
}

bool isAcceptableStatus(long status) { return status >= 200 && status <= 299; }

DecodedResponse decodeResponse(ResponseDecoder decoder, long status, std::vector<Bytes>&& body,
                               std::optional<std::string_view> contentType) {
    std::optional<std::string> charset;
    if (contentType) charset = charsetParameter(*contentType);
    // Summed first because the blocks are given away below, while the failure branches still need
    // to know whether there was a body.
    std::size_t size = 0;
    for (const Bytes& block : body) size += block.size();
    // An empty body gives an empty string, not nullopt, so it never counts as a charset failure.
    const auto decode = [&]() -> std::optional<std::string> {
        if (size == 0) return std::string();
        return decodeWithCharsetRule(joinBlocks(std::move(body)), charset);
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
            if (size > 0) result.errorText = std::move(text);
            return result;
        }
        result.accepted = true;
        result.data = std::move(text);
        return result;
    }

    if (!isAcceptableStatus(status)) {
        // Unlike the text path, undecodable bytes leave errorText unset here instead of putting
        // kCharsetDecodeFailure in it.
        if (size > 0) result.errorText = decode();
        return result;
    }
    result.accepted = true;
    if (decoder == ResponseDecoder::RawBinary && size >= kByteReferenceThreshold) {
        result.bytes = joinBlocks(std::move(body));
        return result;
    }
    result.data = base64EncodeBlocks(std::move(body));
    return result;
}

DecodedResponse decodeResponse(ResponseDecoder decoder, long status, Bytes&& body,
                               std::optional<std::string_view> contentType) {
    std::vector<Bytes> blocks;
    blocks.push_back(std::move(body));
    return decodeResponse(decoder, status, std::move(blocks), contentType);
}

std::string base64EncodeBlocks(std::vector<Bytes>&& blocks) {
    std::size_t total = 0;
    for (const Bytes& block : blocks) total += block.size();
    std::string out;
    // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((total + 2) / 3 * 4);
    // Up to two bytes left over from one block wait for the next.
    std::uint8_t carry[3];
    std::size_t carried = 0;
    for (Bytes& block : blocks) {
        std::size_t offset = 0;
        while (carried > 0 && carried < 3 && offset < block.size()) carry[carried++] = block[offset++];
        // If the block was too short to fill the group, offset is already at its end and the carry
        // waits on.
        if (carried == 3) {
            out += base64Encode(carry, 3);
            carried = 0;
        }
        // Rounds down to whole groups: with 8 bytes and offset 1, end is 7 and one byte is
        // carried.
        const std::size_t end = offset + (block.size() - offset) / 3 * 3;
        // In slices, so no second copy of a large block is made.
        constexpr std::size_t kSlice = 3 * 16 * 1024;
        // The slice size is a multiple of three, so no padding appears in the middle of the
        // output.
        for (; offset < end; offset += std::min(kSlice, end - offset))
            out += base64Encode(block.data() + offset, std::min(kSlice, end - offset));
        for (std::size_t i = end; i < block.size(); ++i) carry[carried++] = block[i];
        // The swap releases the block's memory; clear() would keep its capacity.
        Bytes().swap(block);
    }
    out += base64Encode(carry, carried);
    return out;
}

}  // namespace ltn
