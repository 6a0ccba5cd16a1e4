#pragma once
// Splits a fuzzer's input into the texts a target hands to the code.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace ltn::fuzz {

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The text before the first `separator` (all of it when there is none);
// `rest` keeps what follows the separator.
inline std::string_view takeUntil(std::string_view& rest, char separator) {
    const std::size_t at = rest.find(separator);
    const std::string_view head = rest.substr(0, at);
    rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
    return head;
}

inline std::vector<std::string_view> splitAll(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (!text.empty()) parts.push_back(takeUntil(text, separator));
    return parts;
}

}  // namespace ltn::fuzz
