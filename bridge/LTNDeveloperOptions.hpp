#pragma once
// What the developer asked of this run: the command line's --dev, --console
// and --trace-bridge, and config.xml's LanthornDeveloperMode preference.
namespace ltn {

struct LTNDeveloperOptions {
    // Commands the host cannot run are answered with an error that says why.
    bool developerMode = false;
    // The page's console and uncaught errors go to the log.
    bool console = false;
    // A log line per command and its result, and a summary at the end.
    bool traceBridge = false;
};

}  // namespace ltn
