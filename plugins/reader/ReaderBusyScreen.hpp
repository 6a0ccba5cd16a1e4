#pragma once
// What shows while a document takes long to open: its title and a spinner
// over the page, and a Cancel button. Escape, the button or the window going
// give the opening up through `onCancel`; destroying the screen takes it away
// without that call.
#include <functional>
#include <memory>
#include <string>

namespace ltn {

class LTNPluginHost;

class ReaderBusyScreen {
public:
    virtual ~ReaderBusyScreen() = default;
};

using ReaderBusyScreenFactory = std::function<std::unique_ptr<ReaderBusyScreen>(
    LTNPluginHost* host, const std::string& title, std::function<void()> onCancel)>;

// The GTK screen, presented through the host's presenter; null without one.
std::unique_ptr<ReaderBusyScreen> makeReaderBusyScreen(LTNPluginHost* host, const std::string& title,
                                                       std::function<void()> onCancel);

}  // namespace ltn
