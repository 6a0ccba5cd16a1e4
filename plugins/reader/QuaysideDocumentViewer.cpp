/*
 * Serves a web page's requests to check and show PDF files. viewDocument parks its request in
 * opening_ while the document loads in the background; documentOpened then takes it out and has
 * factory_ build reader_. The request's callback stays open while the reader is up: status 1 when
 * it is shown, 2 for each link a handler takes, and 0 at the end, sent by readerClosed, or by
 * abandonOpening if the reader was never reached. readerGeneration_ numbers the readers, so that
 * late calls from an earlier one are ignored.
 */
#include "QuaysideDocumentViewer.hpp"

#include <glib.h>

#include "DocumentLoad.hpp"
#include "DocumentLocation.hpp"
#include "PdfTrailer.hpp"
#include "ReaderOptions.hpp"
#include "Thumbnails.hpp"
#include "bridge/LTNNotificationNames.hpp"
#include "bridge/LTNPluginHost.hpp"
#include "bridge/LTNPluginResult.hpp"
#include "platform/AppPaths.hpp"
#include "platform/Log.hpp"
#include "platform/MainLoop.hpp"
#include "platform/WorkerPool.hpp"

namespace ltn {

namespace {

constexpr const char* kPDFType = "application/pdf";
// Thumbnail folders of documents not opened for this long are removed.
constexpr double kThumbnailMaxAgeSeconds = 30 * 24 * 3600.0;
// A document still opening after this long gets the busy screen.
constexpr unsigned kBusyScreenDelayMs = 300;

Value optionsOf(const Value& request) { return request.contains("options") ? request["options"] : Value(); }

// With `keep` the callback stays usable after this result, which further results under the same id
// depend on; without it the result is the last one.
LTNPluginResult okWith(Value message, bool keep = false) {
    return LTNPluginResult::messageAsDictionary(LTNCommandStatus::Ok, std::move(message)).keepingCallback(keep);
}

}  // namespace

// The pattern may match anywhere in the link unless it is anchored: "map" also takes
// "app:roadmap/1". A handler without a compiled pattern takes nothing.
bool LinkHandlerInfo::takes(const std::string& link) const {
    return regex && g_regex_match(regex.get(), link.c_str(), GRegexMatchFlags(0), nullptr);
}

std::vector<LinkHandlerInfo> linkHandlersFrom(const Value& list) {
    std::vector<LinkHandlerInfo> handlers;
    if (!list.is_array()) return handlers;
    for (const Value& item : list) {
        LinkHandlerInfo info;
        if (item.is_object()) {
            if (auto it = item.find("pattern"); it != item.end() && it->is_string()) info.pattern = it->get<std::string>();
            info.shouldClose = optionIsTrue(item, "close");
        }
        GError* error = nullptr;
        GRegex* regex = info.pattern.empty() ? nullptr : g_regex_new(info.pattern.c_str(), GRegexCompileFlags(0),
                                                                     GRegexMatchFlags(0), &error);
        if (regex) info.regex.reset(regex, g_regex_unref);
        else logf("[pdfviewer] link handler '%@' takes no link: %@", info.pattern,
                  error ? error->message : "no pattern");
        g_clear_error(&error);
        // Added even when its pattern is missing or does not compile; such an entry matches
        // nothing and leaves the order of the others as it was. That order matters, since the
        // first match wins.
        handlers.push_back(std::move(info));
    }
    return handlers;
}

// A viewDocument request whose document is still being opened.
struct QuaysideDocumentViewer::Opening {
    CommandPtr command;
    Value request;
    std::filesystem::path path;
    std::chrono::steady_clock::time_point requested;
    std::unique_ptr<DocumentLoad> load;
    // Zero when no timer is pending. showBusyScreen resets it once the timer has fired, so the
    // destructor cancels only a timer that is still to come.
    std::uint32_t busyTimer = 0;
    std::unique_ptr<ReaderBusyScreen> busy;

    ~Opening() {
        if (busyTimer) MainLoop::cancel(busyTimer);
    }
};

QuaysideDocumentViewer::QuaysideDocumentViewer(LTNWebViewEngineProtocol* engine)
    : LTNPlugin(engine), factory_(&makeReaderScreen), busyFactory_(&makeReaderBusyScreen) {
    addAction("getSupportInfo", &QuaysideDocumentViewer::getSupportInfo);
    addAction("canViewDocument", &QuaysideDocumentViewer::canViewDocument);
    addAction("viewDocument", &QuaysideDocumentViewer::viewDocument);
    addAction("close", &QuaysideDocumentViewer::close);
    addAction("appPaused", &QuaysideDocumentViewer::appPaused);
    addAction("appResumed", &QuaysideDocumentViewer::appResumed);
}

QuaysideDocumentViewer::~QuaysideDocumentViewer() = default;

// Uses the host without a check, so callers must know there is one: pluginInitialize tests for it,
// and the two document actions get here only after resolvePath has succeeded, which needs a host.
ReaderFolders QuaysideDocumentViewer::folders() const {
    const AppPaths& paths = viewController()->appPaths();
    return {paths.dataRoot() / "Reader Metadata", paths.cacheRoot() / "Reader Thumbnails"};
}

void QuaysideDocumentViewer::pluginInitialize() {
    if (!viewController()) return;
    resignActive_ = NotificationCenter::shared().addObserver(LTNAppWillResignActiveNotification, nullptr,
                                                             [this](const Notification&) {
                                                                 if (reader_) reader_->saveState();
                                                             });
    // Worked out here and copied into the job, so the worker thread does not touch the plugin or
    // its host.
    const auto root = folders().thumbnails;
    WorkerPool::shared().submit([root] { purgeThumbnailFolders(root, kThumbnailMaxAgeSeconds); });
}

void QuaysideDocumentViewer::dispose() {
    // The observer goes first, as its callback uses `this`. abandonOpening may still send a result
    // through the delegate, so it runs before the base class is disposed.
    resignActive_.cancel();
    abandonOpening();
    if (reader_) reader_->closeDocument();
    LTNPlugin::dispose();
}

void QuaysideDocumentViewer::onReset() {
    abandonOpening();
    if (reader_) reader_->closeDocument();
}

void QuaysideDocumentViewer::onMemoryWarning() {
    if (reader_) reader_->releaseMemory();
}

void QuaysideDocumentViewer::onAppTerminate() {
    if (reader_) reader_->saveState();
}

std::optional<std::filesystem::path> QuaysideDocumentViewer::resolvePath(const std::string& url) const {
    LTNPluginHost* host = viewController();
    if (!host) return std::nullopt;
    DocumentLocationContext context{host->currentURL(), host->appScheme(), &host->roots()};
    return documentPathForURL(url, context);
}

// False for an unresolved path too. The error_code overload turns a failing lookup into false
// instead of an exception.
static bool fileExists(const std::optional<std::filesystem::path>& path) {
    std::error_code ec;
    return path && std::filesystem::exists(*path, ec);
}

void QuaysideDocumentViewer::getSupportInfo(const CommandPtr& command) {
    sendResult(okWith({{"supported", Value::array({kPDFType})}}), command);
}

void QuaysideDocumentViewer::canViewDocument(const CommandPtr& command) {
    const Value* args = command->argumentPtr(0);
    // Missing arguments, a missing key and a value that is not a string all become the empty
    // string, which the test below answers with status 0.
    auto text = [&](const char* key) -> std::string {
        if (!args || !args->is_object()) return {};
        auto it = args->find(key);
        return it != args->end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const std::string url = text("url"), type = text("contentType");
    // The type must match exactly: "application/pdf; version=1" or another letter case gives
    // status 0.
    if (url.empty() || type.empty() || type != kPDFType) {
        sendResult(okWith({{"status", 0}}), command);
        return;
    }
    const auto path = resolvePath(url);
    if (path) logf("[pdfviewer] path: %@", path->string());
    if (!fileExists(path)) {
        sendResult(okWith({{"status", 0}}), command);
        return;
    }
    // Read before the work moves to the background, so the job carries copies and leaves the host
    // alone.
    const ReaderFolders where = folders();
    runInBackground(command, [this, command, where, file = *path] {
        // The trailer first: a file without one would be scanned whole.
        const bool viewable = hasPdfTrailer(file) && ReaderDocument::withDocumentFilePath(where, file) != nullptr;
        sendResult(okWith({{"status", viewable ? 1 : 0}}), command);
    });
}

void QuaysideDocumentViewer::viewDocument(const CommandPtr& command) {
    // Taken before anything else, so the time handed to the reader also covers closing the
    // previous one and loading the file.
    const auto requested = std::chrono::steady_clock::now();
    const Value* args = command->argumentPtr(0);
    const Value empty = Value::object();
    const Value& request = args && args->is_object() ? *args : empty;
    const std::string url = optionText(request, "url").value_or("");
    // Code 1 means no usable url, code 2 a url that leads to no existing file. Both are answered
    // before anything is closed, so a bad request leaves the current reader open.
    if (url.empty()) {
        sendResult(LTNPluginResult::messageAsDictionary(LTNCommandStatus::Error, {{"code", 1}}), command);
        return;
    }
    const auto path = resolvePath(url);
    if (!fileExists(path)) {
        sendResult(LTNPluginResult::messageAsDictionary(LTNCommandStatus::Error, {{"code", 2}}), command);
        return;
    }
    logf("[pdfviewer] path: %@", path->string());
    // One reader at a time: the open one closes (its page hears so) and
    // saves its state before this document's state is read; a document
    // still opening for an earlier request is given up.
    abandonOpening();
    if (reader_) reader_->closeDocument();
    auto opening = std::make_unique<Opening>();
    opening->command = command;
    opening->request = request;
    opening->path = *path;
    opening->requested = requested;
    // The callbacks below hold a bare `this`; they test `weak` first, because the plugin may be
    // gone by the time they run.
    std::weak_ptr<LTNPlugin> weak = weak_from_this();
    // Opened off the main loop: a large or damaged file takes seconds to parse.
    opening->load = std::make_unique<DocumentLoad>(folders(), *path, [this, weak](std::unique_ptr<ReaderDocument> document) {
        if (!weak.expired()) documentOpened(std::move(document));
    });
    opening->busyTimer = MainLoop::postAfter(kBusyScreenDelayMs, [this, weak] {
        if (!weak.expired()) showBusyScreen();
    });
    // Both callbacks look at opening_, so they have to run after this assignment. A load that
    // finished earlier would find it null and its request would get no answer.
    opening_ = std::move(opening);
}

void QuaysideDocumentViewer::showBusyScreen() {
    if (!opening_ || opening_->busy) return;
    // The timer that led here has fired, so its id is spent and must not be cancelled later.
    opening_->busyTimer = 0;
    // Without a title option the file name serves, less its extension: "report.pdf" shows as
    // "report".
    const std::string title = optionText(optionsOf(opening_->request), "title").value_or(opening_->path.stem().string());
    std::weak_ptr<LTNPlugin> weak = weak_from_this();
    opening_->busy = busyFactory_(viewController(), title, [this, weak] {
        if (!weak.expired()) abandonOpening();
    });
}

void QuaysideDocumentViewer::abandonOpening() {
    if (!opening_) return;
    // Moved out before the result is sent, so a call that comes back in finds nothing to give up.
    // The local goes at the end of the function, and with it a pending timer and the busy screen.
    std::unique_ptr<Opening> opening = std::move(opening_);
    opening->load->cancel();
    logLine("[pdfviewer] opening given up");
    if (commandDelegate()) commandDelegate()->sendPluginResult(okWith({{"status", 0}}), opening->command->callbackId());
}

void QuaysideDocumentViewer::documentOpened(std::unique_ptr<ReaderDocument> document) {
    if (!opening_) return;
    // Held until this function returns: `request` refers into it, and the busy screen it owns
    // lasts until the reader has been created or has failed.
    std::unique_ptr<Opening> opening = std::move(opening_);
    const CommandPtr command = opening->command;
    const Value& request = opening->request;
    const auto requested = opening->requested;
    if (!document) {
        sendResult(LTNPluginResult(), command);
        return;
    }
    const Value options = optionsOf(request);
    logf("[pdfviewer] options: %@", options.dump());

    if (options.is_object() && options.contains("page") && options["page"].is_number()) {
        // Any number a page sends: clamped before it becomes an integer.
        const double asked = options["page"].get<double>();
        // 2.7 becomes 2 and 1e12 becomes 2147483647. Anything below 1, and NaN, for which the
        // comparison is false, becomes 0 and leaves the document's own page as it is.
        const long long page = asked >= 1 ? static_cast<long long>(std::min(asked, 2147483647.0)) : 0;
        if (page > 0) {
            logf("[pdfviewer] page: %d", page);
            document->setPageNumber(static_cast<int>(page));
        }
    }

    // Shared, so that copies of the link handler use one list that outlives this call.
    auto handlers = std::make_shared<std::vector<LinkHandlerInfo>>(
        linkHandlersFrom(request.contains("linkHandlers") ? request["linkHandlers"] : Value()));
    // Counted up before the reader is made, so both callbacks carry this reader's number and can
    // be told from those of an earlier one.
    const std::uint64_t generation = ++readerGeneration_;
    const std::optional<std::string> callbackId = command->callbackId();
    std::weak_ptr<LTNPlugin> weak = weak_from_this();

    ReaderSetup setup;
    setup.document = std::move(document);
    setup.options = options;
    setup.host = viewController();
    setup.requested = requested;
    setup.linkHandler = [this, weak, handlers, callbackId, generation](const std::string& link,
                                                                        const std::function<void()>& defaultAction) {
        if (weak.expired()) return;
        // The first handler that takes the link ends the search, and the default action is then
        // skipped. It runs only when no handler takes the link.
        for (const auto& handler : *handlers) {
            if (!handler.takes(link)) continue;
            if (commandDelegate())
                commandDelegate()->sendPluginResult(
                    okWith({{"status", 2}, {"linkPattern", handler.pattern}, {"link", link}}, true), callbackId);
            // The number is compared so that a link from an earlier reader cannot close the one
            // now open.
            if (handler.shouldClose && reader_ && generation == readerGeneration_) reader_->closeDocument();
            return;
        }
        defaultAction();
    };
    setup.onClosed = [this, weak, generation] {
        if (!weak.expired()) readerClosed(generation);
    };
    autoCloseOnPause_ = optionIsTrue(options, "autoClose", "onPause");
    callbackId_ = callbackId;
    reader_ = factory_(std::move(setup));
    // No reader means nothing will ever close, so the stored id is dropped and the command gets
    // its final answer here.
    if (!reader_) {
        callbackId_.reset();
        sendResult(LTNPluginResult(), command);
        return;
    }
    sendResult(okWith({{"status", 1}}, true), command);
}

void QuaysideDocumentViewer::readerClosed(std::uint64_t generation) {
    // Ignores an earlier reader's close and a second close of the same one, since reader_ is
    // already null by then.
    if (generation != readerGeneration_ || !reader_) return;
    // The controller is inside its own call; it goes on the next turn.
    std::shared_ptr<ReaderController> closing(std::move(reader_));
    MainLoop::post([closing] {});
    autoCloseOnPause_ = false;
    auto callbackId = std::move(callbackId_);
    // A moved-from optional still counts as holding a value, so it is emptied explicitly.
    callbackId_.reset();
    if (commandDelegate()) commandDelegate()->sendPluginResult(okWith({{"status", 0}}), callbackId);
}

void QuaysideDocumentViewer::close(const CommandPtr& command) {
    abandonOpening();
    if (reader_) reader_->closeDocument();
    // Answers 1 even if nothing was open. An opening given up above has already had status 0 sent
    // to its own callback.
    sendResult(okWith({{"status", 1}}), command);
}

void QuaysideDocumentViewer::appPaused(const CommandPtr& command) {
    // Read from the waiting request, because autoCloseOnPause_ is not set until documentOpened
    // runs.
    if (opening_ && optionIsTrue(optionsOf(opening_->request), "autoClose", "onPause")) abandonOpening();
    if (reader_ && autoCloseOnPause_) reader_->closeDocument();
    else if (reader_) reader_->saveState();
    sendResult(okWith({{"status", 1}}), command);
}

// Only acknowledges: a reader closed on pause is not opened again here.
void QuaysideDocumentViewer::appResumed(const CommandPtr& command) { sendResult(okWith({{"status", 1}}), command); }

}  // namespace ltn
