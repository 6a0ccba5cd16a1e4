/*
 * Applies the byte limit first and the line limit second, so the line scan stays inside the byte
 * limit.
 */
#include "DialogText.hpp"

#include "platform/Utf8.hpp"

namespace ltn {

std::string dialogText(std::string_view text, std::size_t maxBytes, std::size_t maxLines) {
    std::size_t end = utf8PrefixLength(text, maxBytes);
    std::size_t lines = 1;
    for (std::size_t i = 0; i < end; ++i) {
        // With maxLines 2, "a\nb\nc" ends before its second newline.
        if (text[i] == '\n' && ++lines > maxLines) {
            end = i;
            break;
        }
    }
    if (end == text.size()) return std::string(text);
    return std::string(text.substr(0, end)) + "…";
}

}  // namespace ltn
