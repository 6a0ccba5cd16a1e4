#pragma once
// The toolbar's item order and the colours of its buttons, apart from the
// widgets that show them.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ltn {

enum class ToolbarItem { Close, FlexibleSpace, Back, FixedSpace, Forward };

std::vector<ToolbarItem> toolbarItems(bool hideNavigationButtons, bool leftToRight);
// Where the close button sits in that order.
std::size_t closeButtonIndex(bool hideNavigationButtons, bool leftToRight);

struct RgbColor {
    std::uint8_t red = 0, green = 0, blue = 0;
    friend bool operator==(const RgbColor&, const RgbColor&) = default;
};
// "#rrggbb": the first character is skipped and the rest read as a
// hexadecimal number as far as it goes; no digits at all give black.
RgbColor colorFromHexString(std::string_view text);
inline constexpr RgbColor kDefaultCloseButtonColor{60, 136, 230};

}  // namespace ltn
