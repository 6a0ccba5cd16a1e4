#pragma once
// Turns the "url" a page gives into the document's file: resolved against
// the page's own address, then a file URL's path, an absolute path, or, for
// the page's application scheme, a file of the web folder or (under
// "/_app_file_") of the application's data folders, confined as the scheme
// itself confines them.
#include <filesystem>
#include <optional>
#include <string>

#include "bridge/LTNPluginHost.hpp"

namespace ltn {

struct DocumentLocationContext {
    std::string pageURL;                   // the web view's current address
    std::optional<std::string> appScheme;  // the scheme the web folder is served from
    const LTNHostRoots* roots = nullptr;
};

// The path the URL names (not checked for existence); nothing for a URL that
// does not parse or names no local file.
std::optional<std::filesystem::path> documentPathForURL(const std::string& url, const DocumentLocationContext& context);

}  // namespace ltn
