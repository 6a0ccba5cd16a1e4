#include "BuiltinPageScripts.hpp"

#include <gio/gio.h>

#include <string>

namespace ltn {

namespace {
constexpr std::string_view kResourcePrefix = "/org/lanthorn/page-scripts";
constexpr std::string_view kPluginsFolder = "/plugins/";

bool isServedName(std::string_view path) {
    if (path == "/lanthorn.js" || path == "/lanthorn.d.ts") return true;
    if (path.substr(0, kPluginsFolder.size()) != kPluginsFolder) return false;
    const std::string_view name = path.substr(kPluginsFolder.size());
    return !name.empty() && name.find('/') == std::string_view::npos && name.find("..") == std::string_view::npos;
}
}  // namespace

GBytes* builtinPageScript(std::string_view path) {
    if (!isServedName(path)) return nullptr;
    const std::string resource = std::string(kResourcePrefix) + std::string(path);
    return g_resources_lookup_data(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
}

}  // namespace ltn
