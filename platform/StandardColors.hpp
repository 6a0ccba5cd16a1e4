#pragma once
// Colours as page APIs give them by name: the phone platform's fifteen
// standard colours ("black", "darkGray", ... "clear"), one table for every
// plugin that takes a colour name.
#include <optional>
#include <string_view>

namespace ltn {

struct RgbaColor {
    double red = 0, green = 0, blue = 0, alpha = 1;
    bool operator==(const RgbaColor&) const = default;
};

// `anyCase`: "DARKGRAY" and "darkgray" match "darkGray" too.
std::optional<RgbaColor> standardColorNamed(std::string_view name, bool anyCase = false);

}  // namespace ltn
