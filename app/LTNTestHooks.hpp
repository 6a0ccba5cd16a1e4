#pragma once
// End-to-end test hooks, registered only with `--test-hooks`: a page under
// test reports through the log, simulates lifecycle events and quits.
#include <functional>

#include "bridge/LTNPlugin.hpp"

namespace ltn {

class LTNTestHooks : public LTNPlugin {
    LTN_PLUGIN_CLASS(LTNTestHooks)

public:
    using QuitFunction = std::function<void(int status)>;
    using OpenURLFunction = std::function<void(const std::string& url)>;
    using HostStateFunction = std::function<Value()>;

    LTNTestHooks(LTNWebViewEngineProtocol* engine, QuitFunction quit, OpenURLFunction openURL,
                 HostStateFunction hostState);

    void log(const CommandPtr& command);               // [text]
    void simulate(const CommandPtr& command);          // [event]
    void quit(const CommandPtr& command);              // [status]
    void openURL(const CommandPtr& command);           // [url]
    void crashWebProcess(const CommandPtr& command);
    void resetCount(const CommandPtr& command);        // page resets seen so far
    void hostState(const CommandPtr& command);         // launch view and web view state
    void echo(const CommandPtr& command);              // [value]: the value back
    void resultOfKind(const CommandPtr& command);      // [kind]: one result of each message kind
    void keep(const CommandPtr& command);              // [count]: count kept results, then a final one
    // Watches the main loop with a 1 ms timer; stop answers {longestStallMs, ticks}.
    void startStallMonitor(const CommandPtr& command);
    void stopStallMonitor(const CommandPtr& command);
    // [button label, timeout ms]: presses that button of the dialog that
    // comes up; answers what it showed ({title, texts}).
    void answerDialog(const CommandPtr& command);
    // [pdf path, timeout ms]: prints from the print dialog into a PDF file.
    void answerPrintDialog(const CommandPtr& command);
    // The window around the web view: {fullscreen, active}.
    void windowState(const CommandPtr& command);
    // The texts of the context menu open over the page; [] when none is.
    void openMenu(const CommandPtr& command);
    ~LTNTestHooks() override;

    void onReset() override { ++resets_; }

private:
    QuitFunction quit_;
    OpenURLFunction openURL_;
    HostStateFunction hostState_;
    int resets_ = 0;
    unsigned stallSource_ = 0;
    double lastTick_ = 0, longestStall_ = 0;
    std::int64_t ticks_ = 0;
};

}  // namespace ltn
