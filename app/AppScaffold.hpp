#pragma once
// `lanthorn new DIR`: a small working application to start from, with the
// page scripts' TypeScript declarations beside it for editors.
#include <filesystem>
#include <string>

namespace ltn {

// Writes the application into `dir` (which must not exist or be empty);
// `id` empty: "org.example.<folder name>". The error text, or empty.
std::string scaffoldApp(const std::filesystem::path& dir, std::string id);

// A reverse-DNS identifier: dot-separated parts of letters, digits, "-"
// and "_", at least two parts.
bool isApplicationId(const std::string& id);

}  // namespace ltn
