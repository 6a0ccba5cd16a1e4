#pragma once
// The "DocumentViewer" service: pages ask whether a file can be shown and
// open it in the full-window PDF reader, hear back about link taps their
// patterns take, and close it. Actions: getSupportInfo, canViewDocument,
// viewDocument, close, appPaused, appResumed.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ReaderBusyScreen.hpp"
#include "ReaderController.hpp"
#include "bridge/LTNPlugin.hpp"

typedef struct _GRegex GRegex;

namespace ltn {

// One of the page's "linkHandlers". A pattern that does not compile takes no link.
struct LinkHandlerInfo {
    std::string pattern;
    std::shared_ptr<GRegex> regex;
    bool shouldClose = false;
    bool takes(const std::string& link) const;
};
std::vector<LinkHandlerInfo> linkHandlersFrom(const Value& list);

class QuaysideDocumentViewer : public LTNPlugin {
    LTN_PLUGIN_CLASS(QuaysideDocumentViewer)

public:
    explicit QuaysideDocumentViewer(LTNWebViewEngineProtocol* engine);
    ~QuaysideDocumentViewer() override;
    void pluginInitialize() override;
    void dispose() override;
    void onAppTerminate() override;
    // The page that opened the reader is gone: so is the reader.
    void onReset() override;
    void onMemoryWarning() override;

    void getSupportInfo(const CommandPtr& command);
    void canViewDocument(const CommandPtr& command);
    void viewDocument(const CommandPtr& command);
    void close(const CommandPtr& command);
    void appPaused(const CommandPtr& command);
    void appResumed(const CommandPtr& command);

    // Tests open readers and busy screens without a window.
    void setReaderFactory(ReaderFactory factory) { factory_ = std::move(factory); }
    void setBusyScreenFactory(ReaderBusyScreenFactory factory) { busyFactory_ = std::move(factory); }
    bool isReaderOpen() const { return reader_ != nullptr; }
    ReaderFolders folders() const;

private:
    std::optional<std::filesystem::path> resolvePath(const std::string& url) const;
    void readerClosed(std::uint64_t generation);
    // The document of the pending request is open (or not): the reader shows.
    void documentOpened(std::unique_ptr<ReaderDocument> document);
    void showBusyScreen();
    // The pending request is given up; its page hears the reader closed.
    void abandonOpening();

    struct Opening;
    ReaderFactory factory_;
    ReaderBusyScreenFactory busyFactory_;
    std::unique_ptr<Opening> opening_;  // a document being opened off the main thread
    std::unique_ptr<ReaderController> reader_;
    std::uint64_t readerGeneration_ = 0;
    std::optional<std::string> callbackId_;
    bool autoCloseOnPause_ = false;
    Subscription resignActive_;  // the state is saved when the application leaves the foreground
};

}  // namespace ltn
