#pragma once
// The status bar's pure rules: where the web view starts, colours by name or
// hex text, style names. Kept apart from GTK so they are tested as tables.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/StandardColors.hpp"

namespace ltn {

using StatusBarColor = RgbaColor;

// The web view's top edge. `h`: the status bar's height (0 when hidden);
// `safeAreaTop`: the window's top safe-area inset; overlay: the web view
// extends under the bar. Systems before 11 had no safe area.
double webViewTop(double h, double safeAreaTop, bool overlay, int osMajor = 11);

// The fixed table of named colours (black, darkGray, lightGray, white, gray,
// red, green, blue, cyan, yellow, magenta, orange, purple, brown, clear).
std::optional<StatusBarColor> namedStatusBarColor(std::string_view name);

// "#RRGGBB": the hex digits after '#' as far as they go (white space first
// and a "0x" prefix allowed), the low 24 bits give the colour. No digits
// give black; more than fit in 32 bits saturate (white). `checkLength`: the
// page action also requires more than 6 characters. Nothing when refused.
std::optional<StatusBarColor> hexStatusBarColor(std::string_view text, bool checkLength);

// 0 "default"; 1 "lightcontent", "blacktranslucent", "blackopaque" (compared
// in lower case); nothing for other names.
std::optional<int> statusBarStyleNamed(std::string_view name);

// "#rrggbb" (or "transparent" with alpha 0) for CSS.
std::string cssColor(const StatusBarColor& color);

}  // namespace ltn
