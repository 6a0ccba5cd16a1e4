#pragma once
// The page scripts compiled into the host (lanthorn.js and every plugin's),
// served at /lanthorn.js and /plugins/<file> to applications that do not
// ship their own copy there.
#include <string_view>

#include <glib.h>

namespace ltn {

// The script for a request path, or null (the caller unrefs it). Nothing
// when the host was built without them (unit tests).
GBytes* builtinPageScript(std::string_view path);

}  // namespace ltn
