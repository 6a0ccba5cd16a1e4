#pragma once
// The command line: `lanthorn run [APP_DIR] [options] [URL...]`,
// `lanthorn new DIR [--id ID]`, `lanthorn bundle APP_DIR --deb OUT.deb`,
// `--help`, `--version`.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ltn {

struct CommandLineOptions {
    enum class Mode { Run, New, Bundle, Help, Version, Error } mode = Mode::Help;
    std::string appDir;                          // empty: the bundled showcase (run); the folder to make (new)
    std::string debOutput;                       // bundle --deb FILE
    std::string appId;                           // new --id
    std::optional<std::pair<int, int>> size;     // --size WxH
    std::optional<std::string> screenshot;       // --screenshot FILE
    unsigned screenshotDelayMs = 0;              // --screenshot-delay MS
    bool exitAfterLoad = false;                  // --exit-after-load
    bool inspect = false;                        // --inspect
    bool developerMode = false;                  // --dev
    bool console = false;                        // --console
    bool traceBridge = false;                    // --trace-bridge
    bool watch = false;                          // --watch
    int verbosity = 1;                           // -q 0, -v 2
    // --status-bar-height, --safe-area-top, --keyboard-height: the simulated
    // device chrome (nothing: the preferences decide, else none).
    std::optional<int> statusBarHeight, safeAreaTop, keyboardHeight;
    bool testHooks = false;                      // --test-hooks (end-to-end tests)
    std::vector<std::string> urls;               // opened URLs handed to the application
    std::string error;                           // for Mode::Error
};

CommandLineOptions parseCommandLine(const std::vector<std::string>& args);
std::string usageText();

}  // namespace ltn
