#pragma once
// Reading the page's viewer options: "a" → "b" paths and the truth rule
// (JSON true or a non-zero number).
#include <optional>
#include <string>

#include "platform/Value.hpp"

namespace ltn {

bool optionIsTrue(const Value& options, const char* key, const char* subKey = nullptr);
std::optional<std::string> optionText(const Value& options, const char* key, const char* subKey = nullptr);

}  // namespace ltn
