#pragma once
#include <string_view>

namespace ltn {

// Prefix test where ASCII letters match either case (schemes, header names);
// for exact prefixes use std::string_view::starts_with.
bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix);

}  // namespace ltn
