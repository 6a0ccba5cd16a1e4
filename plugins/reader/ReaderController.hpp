#pragma once
// What the document viewer plugin needs of a reader it opened: one call to
// close it. The reader tells the plugin about link taps and its closing
// through the callbacks it was made with.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "ReaderDocument.hpp"
#include "platform/Value.hpp"

namespace ltn {

class LTNPluginHost;

// A tapped link's text (a URL, or a page number in decimal) and what the
// reader does with it when no page handler takes it.
using ReaderLinkHandler = std::function<void(const std::string& link, const std::function<void()>& defaultAction)>;

struct ReaderSetup {
    std::unique_ptr<ReaderDocument> document;
    Value options;
    ReaderLinkHandler linkHandler;
    // Runs once, when the reader closes for any reason, before its screen fades out.
    std::function<void()> onClosed;
    LTNPluginHost* host = nullptr;
    // When the page asked for the document: the first painted page is logged
    // with the time since.
    std::chrono::steady_clock::time_point requested = std::chrono::steady_clock::now();
};

class ReaderController {
public:
    virtual ~ReaderController() = default;
    // Saves the document's state, reports the close and takes the screen away.
    virtual void closeDocument() = 0;
    // The application leaves the foreground: the state is saved.
    virtual void saveState() = 0;
    // Memory is short: bitmaps that can be drawn again go.
    virtual void releaseMemory() {}
};

using ReaderFactory = std::function<std::unique_ptr<ReaderController>(ReaderSetup)>;

// The GTK document screen, presented through the host's presenter.
std::unique_ptr<ReaderController> makeReaderScreen(ReaderSetup setup);

}  // namespace ltn
