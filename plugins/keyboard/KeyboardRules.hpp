#pragma once
// The keyboard plugin's pure rules: resize modes and the page's scripts.
#include <string>
#include <string_view>

namespace ltn {

enum class KeyboardResizeMode : unsigned { None = 0, Native = 1, Body = 2, Fennel = 3 };

// At start: "KeyboardResize" true gives "fennel" 3, "body" 2, anything else 1;
// false gives 0.
KeyboardResizeMode initialResizeMode(bool keyboardResize, std::string_view modeName);
// The page action: "fennel" 3, "body" 2, "native" 1, anything else 0.
KeyboardResizeMode actionResizeMode(std::string_view modeName);

// The resize script of modes 2 and 3 (empty for the others). The reserved
// height gains 20 when the status bar's smaller side, truncated, is 40.
std::string keyboardResizeScript(KeyboardResizeMode mode, int paddingBottom, double statusBarSmallerSide,
                                 int windowHeight);

}  // namespace ltn
