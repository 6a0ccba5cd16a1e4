/*
 * Finds a colour by name with a linear search through a fixed table. The comparison is exact
 * unless the caller asks for any case, and an unknown name gives nothing, so the caller picks its
 * own fallback.
 */
#include "StandardColors.hpp"

#include <array>
#include <cctype>
#include <utility>

namespace ltn {

namespace {
// Components run from 0 to 1, with alpha last. "clear" is the one entry with alpha 0.
constexpr std::array<std::pair<std::string_view, RgbaColor>, 15> kStandardColors{{
    {"black", {0, 0, 0, 1}},
    {"darkGray", {1.0 / 3, 1.0 / 3, 1.0 / 3, 1}},
    {"lightGray", {2.0 / 3, 2.0 / 3, 2.0 / 3, 1}},
    {"white", {1, 1, 1, 1}},
    {"gray", {0.5, 0.5, 0.5, 1}},
    {"red", {1, 0, 0, 1}},
    {"green", {0, 1, 0, 1}},
    {"blue", {0, 0, 1, 1}},
    {"cyan", {0, 1, 1, 1}},
    {"yellow", {1, 1, 0, 1}},
    {"magenta", {1, 0, 1, 1}},
    {"orange", {1, 0.5, 0, 1}},
    {"purple", {0.5, 0, 0.5, 1}},
    {"brown", {0.6, 0.4, 0.2, 1}},
    {"clear", {0, 0, 0, 0}},
}};

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    // Equal lengths also keep b[i] in range below.
    if (a.size() != b.size()) return false;
    // tolower is undefined for negative values, which a plain char can hold, hence the casts.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}
}  // namespace

std::optional<RgbaColor> standardColorNamed(std::string_view name, bool anyCase) {
    for (const auto& [key, color] : kStandardColors)
        if (anyCase ? sameIgnoringCase(key, name) : key == name) return color;
    return std::nullopt;
}

}  // namespace ltn
