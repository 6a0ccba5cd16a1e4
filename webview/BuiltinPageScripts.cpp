/*
 * Serves scripts stored as GResources in two ways. A request path is checked against the few
 * allowed shapes and looked up directly; for pages loaded from files, all .js resources are
 * instead packed into one JavaScript object inside an injected script. That script matches a
 * failed element's address against the web root's URL and uses the rest as the key into the
 * object, so keys and base must be built alike.
 */
#include "BuiltinPageScripts.hpp"

#include "platform/Format.hpp"
#include "platform/Url.hpp"
#include "platform/Value.hpp"

#include <gio/gio.h>

#include <string>

namespace ltn {

namespace {
constexpr std::string_view kResourcePrefix = "/org/lanthorn/page-scripts";
constexpr std::string_view kPluginsFolder = "/plugins/";

// Accepts the two fixed names or a single file name below the plugins folder: "/plugins/a.js"
// passes, "/plugins/a/b.js" and "/plugins/" do not.
bool isServedName(std::string_view path) {
    if (path == "/lanthorn.js" || path == "/lanthorn.d.ts") return true;
    if (path.substr(0, kPluginsFolder.size()) != kPluginsFolder) return false;
    const std::string_view name = path.substr(kPluginsFolder.size());
    return !name.empty() && name.find('/') == std::string_view::npos && name.find("..") == std::string_view::npos;
}

// The error event of a failed <script> fires before the parser runs the
// next one; an inline copy inserted then runs at once, in its place.
constexpr const char* kFallbackScript = R"JS((function () {
  var base = %@;
  var scripts = %@;
  window.addEventListener('error', function (event) {
    var element = event.target;
    if (!element || element.tagName !== 'SCRIPT' || typeof element.src !== 'string') return;
    if (element.src.indexOf(base) !== 0) return;
    var name = decodeURIComponent(element.src.slice(base.length).split(/[?#]/)[0]);
    if (!Object.prototype.hasOwnProperty.call(scripts, name)) return;
    var copy = document.createElement('script');
    copy.text = scripts[name];
    if (element.parentNode) element.parentNode.insertBefore(copy, element.nextSibling);
    else document.documentElement.appendChild(copy);
  }, true);
})();)JS";

// "name": "text" pairs for every .js resource in one resource folder.
void appendScripts(std::string& out, const std::string& folder, const std::string& namePrefix) {
    // `folder` must end in "/", since child names are appended to it as they are.
    gchar** children = g_resources_enumerate_children(folder.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (!children) return;
    for (gchar** child = children; *child; ++child) {
        // Also skips the type declarations and subfolders, which are listed with a trailing "/".
        if (!g_str_has_suffix(*child, ".js")) continue;
        GBytes* bytes = g_resources_lookup_data((folder + *child).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
        if (!bytes) continue;
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        // `out` starts as "{", so a size above 1 means a pair is already there; this holds across
        // both calls.
        if (out.size() > 1) out += ',';
        out += jsStringLiteral(namePrefix + *child);
        out += ':';
        out += jsStringLiteral(std::string_view(data, size));
        // `data` points into `bytes`, so the reference is dropped only after the text was copied.
        g_bytes_unref(bytes);
    }
    g_strfreev(children);
}
}  // namespace

GBytes* builtinPageScript(std::string_view path) {
    if (!isServedName(path)) return nullptr;
    const std::string resource = std::string(kResourcePrefix) + std::string(path);
    return g_resources_lookup_data(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
}

std::string fileModePageScriptFallback(const std::filesystem::path& webRoot) {
    std::string scripts = "{";
    appendScripts(scripts, std::string(kResourcePrefix) + "/", "");
    appendScripts(scripts, std::string(kResourcePrefix) + std::string(kPluginsFolder), "plugins/");
    // Still just "{": no script was found, and nothing needs injecting.
    if (scripts.size() == 1) return {};
    scripts += '}';
    std::string base = fileURLFromPath(webRoot);
    // With the closing slash, cutting the base off a script's address leaves "lanthorn.js" or
    // "plugins/a.js", exactly the keys above.
    if (base.empty() || base.back() != '/') base += '/';
    return fmt(kFallbackScript, jsStringLiteral(base), scripts);
}

}  // namespace ltn
