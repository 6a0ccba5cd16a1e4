#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "Value.hpp"

namespace ltn {

// Standard alphabet with padding, no line breaks.
std::string base64Encode(const std::uint8_t* data, std::size_t size);
inline std::string base64Encode(const Bytes& b) { return base64Encode(b.data(), b.size()); }
inline std::string base64Encode(std::string_view s) {
    return base64Encode(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// Strict: only the standard alphabet, "=" padding at the end, length a
// multiple of four, no whitespace. Anything else is refused.
std::optional<Bytes> base64Decode(std::string_view text);

}  // namespace ltn
