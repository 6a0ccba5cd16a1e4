#pragma once
// Forgiving readers of numbers at the start of a text, independent of locale.
#include <cstdint>
#include <string_view>

namespace ltn {

// Leading decimal number: optional white space, sign, digits, fraction,
// exponent. No hex, "inf" or "nan". 0 when the text does not start with one.
double leadingDouble(std::string_view text);

// Leading integer (white space, sign, digits), saturating; 0 when none.
std::int64_t leadingInt64(std::string_view text);

std::int64_t saturatingInt64(double d);

// Reads a text as a boolean: skips white space, a sign and zeros; true when the
// next character is Y, y, T, t or a digit 1-9. "yes" and "2" are true,
// "no", "0" and "false" are false.
bool stringBoolValue(std::string_view text);

}  // namespace ltn
