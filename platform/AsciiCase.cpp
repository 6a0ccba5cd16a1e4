/*
 * Compares ASCII letters independently of the locale; checking the length first prevents reading
 * past the text.
 */
#include "AsciiCase.hpp"

#include <glib.h>

namespace ltn {

bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && g_ascii_strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

}  // namespace ltn
