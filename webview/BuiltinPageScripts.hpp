#pragma once
// The page scripts compiled into the host (lanthorn.js and every plugin's),
// served at /lanthorn.js and /plugins/<file> to applications that do not
// ship their own copy there.
#include <filesystem>
#include <string>
#include <string_view>

#include <glib.h>

namespace ltn {

// The script for a request path, or null (the caller unrefs it). Nothing
// when the host was built without them (unit tests).
GBytes* builtinPageScript(std::string_view path);

// For pages loaded from files, which no scheme handler serves: a document-
// start script that runs the built-in copy when a <script> naming
// <webRoot>/lanthorn.js or <webRoot>/plugins/<file> fails to load, before
// the parser goes on, so the page's script order holds. Empty when the host
// has no built-in scripts.
std::string fileModePageScriptFallback(const std::filesystem::path& webRoot);

}  // namespace ltn
