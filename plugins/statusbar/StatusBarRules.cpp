/*
 * Computes the web view's top edge and converts status bar colours and style names, without
 * keeping any state. Text that is refused gives an empty optional, which lets the caller keep its
 * current setting.
 */
#include "StatusBarRules.hpp"

#include <cctype>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>

namespace ltn {

double webViewTop(double h, double safeAreaTop, bool overlay, int osMajor) {
    if (!overlay) return h;
    // Only the part of the bar above 20 counts: 40 gives 20, and 10 gives 0.
    if (osMajor < 11) return h >= 20 ? h - 20 : 0;
    // The inset is a single-precision value on the phone; compare it as one.
    const float s = static_cast<float>(safeAreaTop);
    const float bar = static_cast<float>(h);
    // A bar taller than the inset pushes the view down by the excess: 47 over 44 gives 3. An inset
    // of exactly 40 gives 20 even when the bar is 40 too. Without an inset the view starts at 0.
    if (bar >= s && s > 0) return s == 40.0f ? 20.0 : static_cast<double>(bar - s);
    return 0;
}

std::optional<StatusBarColor> namedStatusBarColor(std::string_view name) { return standardColorNamed(name); }

std::optional<StatusBarColor> hexStatusBarColor(std::string_view text, bool checkLength) {
    if (text.empty() || text[0] != '#') return std::nullopt;
    if (checkLength && text.size() <= 6) return std::nullopt;
    std::size_t i = 1;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) i += 2;
    std::uint64_t value = 0;
    for (; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); ++i) {
        const char c = text[i];
        const unsigned digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
        value = value * 16 + digit;
        // Clamping after each digit keeps the 64-bit value from overflowing on long input, and the
        // clamped value's low 24 bits are white.
        if (value > std::numeric_limits<std::uint32_t>::max()) value = std::numeric_limits<std::uint32_t>::max();
    }
    const auto rgb = static_cast<std::uint32_t>(value) & 0xFFFFFFu;
    return StatusBarColor{((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, 1};
}

std::optional<int> statusBarStyleNamed(std::string_view name) {
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "default") return 0;
    if (lower == "lightcontent" || lower == "blacktranslucent" || lower == "blackopaque") return 1;
    return std::nullopt;
}

std::string cssColor(const StatusBarColor& color) {
    if (color.alpha <= 0) return "transparent";
    // Adding 0.5 rounds to the nearest step, so a channel divided by 255 when parsed comes back
    // unchanged.
    auto channel = [](double v) { return static_cast<unsigned>(v * 255 + 0.5) & 0xFF; };
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", channel(color.red), channel(color.green), channel(color.blue));
    return text;
}

}  // namespace ltn
