#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ltn {

// Standard alphabet with padding, no line breaks.
std::string base64Encode(const std::uint8_t* data, std::size_t size);
inline std::string base64Encode(const std::vector<std::uint8_t>& b) { return base64Encode(b.data(), b.size()); }
inline std::string base64Encode(std::string_view s) {
    return base64Encode(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// What a decoder takes besides the canonical form. Callers keep the leniency
// their inputs have always had; none of them may change without a reason.
enum class Base64Accepts {
    // Only the standard alphabet, "=" padding at the end, length a multiple of
    // four, no whitespace. Anything else is refused.
    Canonical,
    // Characters outside the alphabet (whitespace, "=", anything) are skipped
    // and padding is optional; a lone character left over is refused.
    AlphabetAmidNoise,
    // As AlphabetAmidNoise, but a lone character left over is dropped: never
    // refuses.
    Anything,
    // MIME reading (as GLib's g_base64_decode): characters outside the alphabet
    // skipped, "=" a zero digit that trims its group's bytes, an unfinished
    // last group dropped, and the text ends at a NUL. Never refuses.
    AnythingWholeGroups,
};

// Bytes (Value.hpp) is this vector; Value stays out of this header.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text, Base64Accepts accepts = Base64Accepts::Canonical);

}  // namespace ltn
