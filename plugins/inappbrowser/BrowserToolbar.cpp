/*
 * Works out the toolbar's layout and reads button colours without touching a widget, so the window
 * code only has to build what it is told.
 */
#include "BrowserToolbar.hpp"

#include <algorithm>
#include <cctype>

namespace ltn {

std::vector<ToolbarItem> toolbarItems(bool hideNavigationButtons, bool leftToRight) {
    using I = ToolbarItem;
    if (hideNavigationButtons) {
        return leftToRight ? std::vector{I::FlexibleSpace, I::Close} : std::vector{I::Close, I::FlexibleSpace};
    }
    return leftToRight ? std::vector{I::Back, I::FixedSpace, I::Forward, I::FlexibleSpace, I::Close}
                       : std::vector{I::Close, I::FlexibleSpace, I::Back, I::FixedSpace, I::Forward};
}

// Searches the same list the toolbar is built from, so the two cannot disagree: 0 by default, 4
// with leftToRight and navigation buttons shown.
std::size_t closeButtonIndex(bool hideNavigationButtons, bool leftToRight) {
    const auto items = toolbarItems(hideNavigationButtons, leftToRight);
    return static_cast<std::size_t>(std::find(items.begin(), items.end(), ToolbarItem::Close) - items.begin());
}

// Each digit shifts the number four bits left, so "#3c88e6" becomes 0x3c88e6 and splits into 60,
// 136, 230.
RgbColor colorFromHexString(std::string_view text) {
    if (text.empty()) return {};
    std::uint32_t value = 0;
    for (char c : text.substr(1)) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) break;
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return {static_cast<std::uint8_t>((value >> 16) & 0xff), static_cast<std::uint8_t>((value >> 8) & 0xff),
            static_cast<std::uint8_t>(value & 0xff)};
}

}  // namespace ltn
