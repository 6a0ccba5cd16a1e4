#pragma once
// Maps a request of the application's scheme to a file: the web folder, the
// start page for extension-less routes, or "/_app_file_" paths inside the
// application's own data folders. Nothing outside those roots is served.
#include <filesystem>
#include <string>

#include "bridge/LTNPluginHost.hpp"

namespace ltn {

struct AssetResolution {
    bool found = false;
    std::filesystem::path file;  // when found
    std::string mimeType;        // also for 404 answers
    bool isMedia = false;        // answered as a plain response when no range is asked
    bool noSniff = false;        // the browser must not guess the type
};

// `scheme` in lower case; "/_app_file_" reaches the roots' data folders.
AssetResolution resolveAssetRequest(const std::string& url, const std::string& scheme, const LTNHostRoots& roots);

// The media extensions, compared in lower case.
bool isMediaExtension(const std::string& extension);

// "/_app_file_" prefix shared with the engine's file-URL rewrite.
inline constexpr const char* kAppFilePrefix = "/_app_file_";

}  // namespace ltn
