#pragma once
// Which URLs the browser window may load, and which the desktop may be
// handed ("_system"). Pages of the web load; of the disk, only files the
// navigation rules admit inside the application's own roots (never a
// folder, whose listing would show what else is there). The desktop gets
// only what its handlers should receive from a page: no file (it could be
// opened or run) and no script.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ltn {

struct BrowserRoots {
    std::vector<std::filesystem::path> roots;  // the web folder and the data folders
    std::function<bool(const std::string&)> navigationAllowed;  // the host's navigation list
};

inline constexpr const char* kBrowserURLRefused =
    "ERROR The in-app browser loads only http(s) pages and the application's own files: url='%@'";
inline constexpr const char* kSystemURLRefused =
    "ERROR Not handed to the system: only http, https, mailto, tel, sms and the application's own schemes: url='%@'";

// about:blank, and about:srcdoc in a frame, load too: empty documents.
bool browserMayLoad(const std::string& url, bool topLevel, const BrowserRoots& roots);

// http, https, mailto, tel, sms and the schemes the application declares.
bool systemMayOpen(const std::string& url, const std::vector<std::string>& declaredSchemes);

}  // namespace ltn
