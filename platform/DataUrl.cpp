#include "DataUrl.hpp"

#include "AsciiCase.hpp"

namespace ltn {

std::optional<DataUrl> parseDataUrl(std::string_view url) {
    constexpr std::string_view kScheme = "data:";
    constexpr std::string_view kBase64 = ";base64";
    if (!startsWithIgnoringAsciiCase(url, kScheme)) return std::nullopt;
    const auto comma = url.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    DataUrl parts;
    parts.header = url.substr(kScheme.size(), comma - kScheme.size());
    parts.payload = url.substr(comma + 1);
    parts.base64 = parts.header.size() >= kBase64.size() &&
                   startsWithIgnoringAsciiCase(parts.header.substr(parts.header.size() - kBase64.size()), kBase64);
    return parts;
}

}  // namespace ltn
