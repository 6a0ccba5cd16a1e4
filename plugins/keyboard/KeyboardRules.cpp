/*
 * Turns settings and action arguments into a resize mode, and a mode with its measurements into
 * the call the page runs; nothing here keeps state.
 */
#include "KeyboardRules.hpp"

#include "platform/Format.hpp"

namespace ltn {

KeyboardResizeMode initialResizeMode(bool keyboardResize, std::string_view modeName) {
    if (!keyboardResize) return KeyboardResizeMode::None;
    if (modeName == "fennel") return KeyboardResizeMode::Fennel;
    if (modeName == "body") return KeyboardResizeMode::Body;
    return KeyboardResizeMode::Native;
}

KeyboardResizeMode actionResizeMode(std::string_view modeName) {
    if (modeName == "fennel") return KeyboardResizeMode::Fennel;
    if (modeName == "body") return KeyboardResizeMode::Body;
    if (modeName == "native") return KeyboardResizeMode::Native;
    return KeyboardResizeMode::None;
}

std::string keyboardResizeScript(KeyboardResizeMode mode, int paddingBottom, double statusBarSmallerSide,
                                 int windowHeight) {
    // A padding of 300 with a side of 40.9 reserves 320, and once the keyboard is gone a padding
    // of 0 still reserves 20. Truncating lets any side from 40 up to just under 41 count.
    const int reserved = paddingBottom + (static_cast<int>(statusBarSmallerSide) == 40 ? 20 : 0);
    switch (mode) {
    case KeyboardResizeMode::Body: return fmt("Keyboard.fireOnResize(%d, %d, document.body);", reserved, windowHeight);
    case KeyboardResizeMode::Fennel:
        return fmt("Keyboard.fireOnResize(%d, %d, document.querySelector('fnl-app'));", reserved, windowHeight);
    default: return {};
    }
}

}  // namespace ltn
