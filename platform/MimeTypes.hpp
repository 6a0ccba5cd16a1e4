#pragma once
#include <string>
#include <string_view>

namespace ltn {

// MIME type for a file-name extension (without the dot, any case): a fixed
// table of web types first, so answers do not vary between machines, then
// the system's shared-mime-info database, then "application/octet-stream".
std::string mimeTypeForExtension(std::string_view extension);

// Text after the last "." of the last path component; "" when none.
std::string pathExtension(std::string_view path);

}  // namespace ltn
