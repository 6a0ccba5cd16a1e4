/*
 * Converts between bytes and Base64 text by moving 24-bit groups: three bytes one way, four
 * characters of six bits the other. Encoding always pads. Decoding goes through one entry point
 * that picks a strict decoder or one that skips foreign characters, and both share a table
 * computed at compile time.
 */
#include "Base64.hpp"

#include <array>

#include "Value.hpp"

namespace ltn {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> makeDecodeTable() {
    std::array<std::int8_t, 256> t{};
    // -1 marks characters outside the alphabet, "=" included, so each decoder has to handle
    // padding itself.
    for (auto& v : t) v = -1;
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return t;
}
constexpr auto kDecode = makeDecodeTable();

}  // namespace

std::string base64Encode(const std::uint8_t* data, std::size_t size) {
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t n = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out.push_back(kAlphabet[(n >> 18) & 63]);
        out.push_back(kAlphabet[(n >> 12) & 63]);
        out.push_back(kAlphabet[(n >> 6) & 63]);
        out.push_back(kAlphabet[n & 63]);
    }
    if (const std::size_t rest = size - i; rest > 0) {
        // One leftover byte fills two characters: "M" (0x4D) becomes 0x4D0000, giving indexes 19
        // and 16, hence "TQ==".
        std::uint32_t n = data[i] << 16;
        if (rest == 2) n |= data[i + 1] << 8;
        out.push_back(kAlphabet[(n >> 18) & 63]);
        out.push_back(kAlphabet[(n >> 12) & 63]);
        out.push_back(rest == 2 ? kAlphabet[(n >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

namespace {

std::optional<Bytes> decodeSkippingNoise(std::string_view text, Base64Accepts accepts) {
    const bool wholeGroups = accepts == Base64Accepts::AnythingWholeGroups;
    Bytes out;
    out.reserve(text.size() / 4 * 3 + 3);
    std::uint32_t bits = 0;
    int count = 0;
    unsigned char last = 0;
    unsigned char beforeLast = 0;
    for (const unsigned char c : text) {
        if (wholeGroups && c == '\0') break;
        int v = kDecode[c];
        // In this mode "=" fills a place in its group as six zero bits; in the others it is
        // skipped like noise.
        if (wholeGroups && c == '=') v = 0;
        if (v < 0) continue;
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        beforeLast = last;
        last = c;
        if (++count == 4) {
            out.push_back(static_cast<std::uint8_t>(bits >> 16));
            // Padding decides how many bytes the group yields: "TQ==" gives one, "TWE=" two.
            if (beforeLast != '=') out.push_back(static_cast<std::uint8_t>(bits >> 8));
            if (last != '=') out.push_back(static_cast<std::uint8_t>(bits));
            bits = 0;
            count = 0;
        }
    }
    if (wholeGroups) return out;
    // A lone leftover character has six bits, too few for a byte: an error in this mode, dropped
    // otherwise.
    if (count == 1 && accepts == Base64Accepts::AlphabetAmidNoise) return std::nullopt;
    // Two characters hold 12 bits and three hold 18, so the lowest 4 or 2 bits are discarded.
    if (count == 2) out.push_back(static_cast<std::uint8_t>(bits >> 4));
    if (count == 3) {
        out.push_back(static_cast<std::uint8_t>(bits >> 10));
        out.push_back(static_cast<std::uint8_t>(bits >> 2));
    }
    return out;
}

std::optional<Bytes> decodeCanonical(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    // Counts at most two "=", so "====" fails below at its first character. Empty text passes and
    // gives no bytes.
    if (!text.empty() && text.back() == '=') padding = (text.size() >= 2 && text[text.size() - 2] == '=') ? 2 : 1;
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::uint32_t n = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const unsigned char c = static_cast<unsigned char>(text[i + j]);
            if (c == '=') {
                // Padding may stand only at the end of the last group: "T=Q=" has padding 1, so
                // "=" at position 1 is refused.
                if (!last || j < 4 - padding) return std::nullopt;
                n <<= 6;
                continue;
            }
            const int v = kDecode[c];
            if (v < 0) return std::nullopt;
            n = (n << 6) | static_cast<std::uint32_t>(v);
        }
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (!last || padding < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (!last || padding < 1) out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}

}  // namespace

std::optional<Bytes> base64Decode(std::string_view text, Base64Accepts accepts) {
    return accepts == Base64Accepts::Canonical ? decodeCanonical(text) : decodeSkippingNoise(text, accepts);
}

}  // namespace ltn
