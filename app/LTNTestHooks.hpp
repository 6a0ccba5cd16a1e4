#pragma once
// End-to-end test hooks, registered only with `--test-hooks`: a page under
// test reports through the log, simulates lifecycle events and quits.
#include <deque>
#include <functional>

#include "bridge/LTNPlugin.hpp"
#include "platform/SignalScope.hpp"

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
    // [[{button: "OK"|"Cancel"|"Escape"|"Enter"|"close"|"dismissWindow", text?}...]]: how to answer
    // the next script dialogs, as a user would (buttons and the entry are
    // activated, Escape runs the dialog's key binding, "close" closes the
    // window). dialogsSeen answers what each dialog showed.
    void answerDialogs(const CommandPtr& command);
    void dialogsSeen(const CommandPtr& command);
    // A click on the simulated status bar (its click gesture's release).
    void tapStatusBar(const CommandPtr& command);
    // [name]: a PNG of the whole window (device chrome included) as
    // $LTN_E2E_SCREENSHOTS/<name>.png; answers the file, or null when the
    // variable is not set.
    void screenshot(const CommandPtr& command);
    // [url]: starts `lanthorn run APP url` as a second process, which hands
    // the URL to this (unique) instance over the session bus and ends;
    // answers its exit status.
    void launchInstance(const CommandPtr& command);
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
    std::deque<Value> dialogAnswers_;
    Value dialogsSeen_ = Value::array();
    bool watchingToplevels_ = false;
    SignalScope signals_;  // on the process-wide list of windows
    void answerScriptDialog(void* window);
};

}  // namespace ltn
