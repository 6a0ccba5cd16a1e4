#pragma once
// The engine's decisions that do not need a web view: where the web folder
// is served from, how file URLs are rewritten onto that origin, and how the
// plugins' navigation answers combine.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/LTNNavigation.hpp"
#include "bridge/LTNPluginHost.hpp"

namespace ltn {

class LTNPlugin;
class LTNSettings;

struct LTNEngineOrigin {
    bool fileMode = true;
    std::string scheme;     // lower case; empty in file mode
    std::string host;       // "localhost" unless "hostname" says otherwise
    std::string assetsURL;  // scheme://host; empty in file mode
};

// "scheme" absent or "file": file mode. A scheme the web view serves itself
// becomes "app". Compared without regard to case.
LTNEngineOrigin deriveEngineOrigin(const LTNSettings& settings);

// The URL to load for `url` in custom-scheme mode: files of the web folder
// map onto the origin (the start page to origin/startPage), files of the
// application's data folders onto origin/_app_file_/..., query and fragment
// kept; anything else is returned unchanged.
std::string rewriteFileURL(const std::string& url, const LTNEngineOrigin& origin, const LTNHostRoots& roots);

enum class LTNNavigationVerdict { Allow, Cancel, CancelAndReportOpenedURL };

// Asks the plugins in order; the first "no" wins. Without any plugin that
// decides, file URLs and the engine's own origin are allowed and other URLs
// are cancelled (and reported as opened URLs).
LTNNavigationVerdict decideNavigation(const std::vector<std::shared_ptr<LTNPlugin>>& plugins,
                                      const LTNNavigationRequest& request, LTNNavigationType type,
                                      const LTNEngineOrigin& origin);

// True when `url` belongs to the engine's origin (or, in file mode, is a
// file inside the web folder).
bool isOwnOrigin(const std::string& url, const LTNEngineOrigin& origin, const std::filesystem::path& webRoot);

}  // namespace ltn
