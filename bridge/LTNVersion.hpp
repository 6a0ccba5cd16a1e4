/*
 * Version as three numbers and as text; change both together.
 */
#pragma once
namespace ltn {
inline constexpr int kVersionMajor = 6;
inline constexpr int kVersionMinor = 2;
inline constexpr int kVersionPatch = 0;
inline constexpr const char* kVersionText = "6.2.0";
}  // namespace ltn
