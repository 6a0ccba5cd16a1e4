/*
 * Runs the page's uploads and downloads over one HttpEngine, with a Transfer object for each
 * command. upload() prepares its body on a worker and posts back to the main thread before
 * start(), while download() goes straight to start(); the engine's completion then leads to
 * completed(). Engine callbacks write atomics in TransferMeter, and a throttle turns them into
 * sendProgress() calls. Transfer::claim() decides who may end a transfer, and the winner then
 * stops the throttle and drops the list entry. The list belongs to the main thread, so workers
 * must not touch it.
 */
#include "LTNFileTransfer.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "DefaultRequestHeaders.hpp"
#include "FileTransferError.hpp"
#include "FileTransferRequest.hpp"
#include "FileTransferSink.hpp"
#include "HttpCookieStore.hpp"
#include "HttpEngine.hpp"
#include "ProgressThrottle.hpp"
#include "TlsSettings.hpp"
#include "bridge/LTNLocalFiles.hpp"
#include "bridge/LTNPluginHost.hpp"
#include "platform/AppBundle.hpp"
#include "platform/AppPaths.hpp"
#include "platform/Log.hpp"
#include "platform/MainLoop.hpp"
#include "platform/Url.hpp"

namespace ltn {

namespace fs = std::filesystem;

namespace {

constexpr const char* kInvalidServerUrl = "File Transfer Error: Invalid server URL %@";
constexpr const char* kInvalidTargetUrl = "File Tranfer Error: Invalid target URL %@";
constexpr const char* kOpenFailed = "Error opening file %@: %@";
constexpr const char* kTransferFailed = "File Transfer Error: %@";
constexpr const char* kFinished = "File Transfer Finished with response code %d";
constexpr const char* kTrustAllInUse = "FileTransfer: server certificates are not checked for a transfer (trustAllHosts)";

// Unlike the formats above, these texts also go to the page, inside the error object, as well as
// into the log.
constexpr const char* kCouldNotCreateTarget = "Could not create target file";
constexpr const char* kCouldNotCreatePath = "Could not create path to save downloaded file";
constexpr const char* kCouldNotOpenTarget = "Could not open target file for writing";

enum class Direction { Upload = 1, Download = 2 };

// Fewer, larger writes into the download's file.
constexpr std::size_t kReceiveBufferBytes = 256 * 1024;

// A transfer without a response carries status 0 and so never counts as a success; 304 does not
// either.
bool isSuccess(long status) { return status >= 200 && status < 300; }

// Returns a view into the caller's text, so that text must outlive the result. Text made only of
// blanks comes back empty.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A body in another coding says nothing about the bytes that reach the file.
bool identityCoded(const std::vector<HeaderField>& headers) {
    const std::string* coding = findHeader(headers, "Content-Encoding");
    // A missing or blank field means the same as "identity": the length on the wire is then the
    // length of the file.
    return !coding || trimmed(*coding).empty() || headerNamesEqual(trimmed(*coding), "identity");
}

// Gives the length only when it describes the plain bytes, and nothing for a missing, coded or
// malformed field. It reads the size probe's answer, where no body arrives that could be counted
// instead.
std::optional<std::uint64_t> announcedLength(const HttpResponseHead& head) {
    const std::string* length = findHeader(head.headers, "Content-Length");
    if (!length || !identityCoded(head.headers)) return std::nullopt;
    const std::string_view text = trimmed(*length);
    // Nineteen digits are at most 9999999999999999999, which still fits in 64 unsigned bits, so
    // the loop below cannot overflow. Twenty digits might not fit.
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        // A sign, a blank inside or a list such as "12, 12" makes the whole value unusable rather
        // than yielding its first digits. A good "120" builds up as 1, 12, 120.
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// Response header fields as the server named them.
Value headerDictionary(const std::vector<HeaderField>& fields) {
    Value out = Value::object();
    // A name that occurs more than once keeps only its last value.
    for (const auto& [name, value] : fields) out[name] = value;
    return out;
}

// What the engine thread reports of a transfer; read on the main thread.
class TransferMeter : public HttpProgressListener {
public:
    // An upload knows its expected size from the start; a download begins with -1 and learns it
    // from the response head.
    TransferMeter(Direction direction, std::int64_t expected) : total(expected), direction_(direction) {}

    // Both callbacks must be set before the engine starts the request, because its thread calls
    // them without a lock.
    std::function<void()> onMoved;        // any thread
    std::function<void()> onProbeNeeded;  // any thread
    std::atomic<std::uint64_t> moved{0};
    std::atomic<std::int64_t> total;    // -1 when unknown
    std::atomic<bool> probing{false};   // a size probe exists
    std::atomic<long> status{0};

    void responseStarted(const HttpResponseHead& head, std::optional<std::uint64_t> length) override {
        // Stored for both directions, before the check below. finishDownload() reads it later,
        // when the completion with its response is no longer at hand.
        status = head.status;
        if (direction_ != Direction::Download) return;
        // With a coding such as gzip the announced length counts the coded bytes, while the file
        // receives the decoded ones. Using it would let progress run past its total, so it is
        // treated as unknown.
        const bool known = length && identityCoded(head.headers);
        total = known ? static_cast<std::int64_t>(*length) : -1;
        // Set before any byte is counted: no progress until the probe answers.
        if (head.status == 200 && !known) {
            probing = true;
            if (onProbeNeeded) onProbeNeeded();
        }
    }
    void bodySent(std::uint64_t sent, std::uint64_t reported) override {
        // Each direction counts only its own body. Without these checks the server's answer to an
        // upload would overwrite the number of bytes sent.
        if (direction_ != Direction::Upload) return;
        moved = sent;
        // A reported size of 0 says nothing new, so the total taken from the request body stays.
        if (reported > 0) total = static_cast<std::int64_t>(reported);
        if (onMoved) onMoved();
    }
    void bodyReceived(std::uint64_t received) override {
        if (direction_ != Direction::Download) return;
        moved = received;
        if (onMoved) onMoved();
    }

private:
    Direction direction_;
};

}  // namespace

struct LTNFileTransfer::Transfer {
    enum class State { Running, Finished };

    Direction direction = Direction::Upload;
    // Also keeps alive the text that source looks into, so it must stay here as long as the
    // transfer is used.
    CommandPtr command;
    // A command without an id gets the key "null", and an abort without an id looks for that same
    // key.
    std::string key;  // the page's id as JSON text
    // The page's source, read in place (a data URL can be megabytes).
    std::string_view source;
    std::string target;
    fs::path targetPath;  // downloads: the confined device path
    std::shared_ptr<const LTNLocalFiles> files;
    // Null for a plain http transfer, unless the page asked to trust all hosts.
    std::shared_ptr<const TlsSettings> tls;  // also the size probe's
    bool useCookies = true;
    std::string url;
    std::vector<HeaderField> headers;  // what the request sent, for the probe
    std::shared_ptr<TransferMeter> meter;
    std::shared_ptr<ProgressThrottle> throttle;
    HttpEngine::TaskId taskId = 0;
    // 0 means that no probe was started; startSizeProbe() and release() both rely on that.
    HttpEngine::TaskId probeId = 0;
    // True once the request was handed to the engine. Before that taskId means nothing, so
    // cancelling has to check this first.
    bool started = false;
    // The last progress sent (main thread).
    std::optional<std::pair<std::uint64_t, std::int64_t>> lastProgress;
    // Finish and abort race for this: whoever moves it from Running sends
    // the one final result.
    std::atomic<State> state{State::Running};

    // Returns true to exactly one caller. If an abort claims first, the completion that follows
    // gets false and returns without sending a second result.
    bool claim() {
        State expected = State::Running;
        return state.compare_exchange_strong(expected, State::Finished);
    }
    // Only a look at the state, enough to drop late work. Sending a final result needs claim(),
    // since the state can change after this returns.
    bool running() const { return state.load() == State::Running; }
};

LTNFileTransfer::LTNFileTransfer(LTNWebViewEngineProtocol* engine) : LTNPlugin(engine) {
    addAction("upload", &LTNFileTransfer::upload);
    addAction("download", &LTNFileTransfer::download);
    addAction("abort", &LTNFileTransfer::abort);
}

// After a dispose() this stops the engine a second time: the list is empty by then, but shutdown()
// is called again and has to accept that.
LTNFileTransfer::~LTNFileTransfer() { stopEngine(); }

void LTNFileTransfer::pluginInitialize() { setUp(); }

// Called by each upload and download too, so a command works even if initialization has not run.
// The engine is the guard, hence the default headers are computed once, and stay empty if there is
// no view controller at that moment.
void LTNFileTransfer::setUp() {
    if (engine_) return;
    if (const LTNPluginHost* host = viewController())
        defaultHeaders_ = defaultRequestHeaders(userAgentFactsFor(host->bundle()), preferredLanguages());
    engine_ = std::make_unique<HttpEngine>();
}

void LTNFileTransfer::dispose() {
    stopEngine();
    LTNPlugin::dispose();
}

void LTNFileTransfer::stopEngine() {
    // The result of claim() is ignored because no answer is due here. Claiming first makes
    // callbacks that still arrive during the shutdown find the transfer ended.
    for (auto& [key, transfer] : activeTransfers_) {
        transfer->claim();
        if (transfer->throttle) transfer->throttle->stop();
    }
    activeTransfers_.clear();
    if (engine_) engine_->shutdown();
}

void LTNFileTransfer::onReset() {
    // The transfers are moved out first, so the member list is already empty while tasks are being
    // cancelled. The clear() that follows is needed because a moved-from map has no guaranteed
    // content.
    auto transfers = std::move(activeTransfers_);
    activeTransfers_.clear();
    for (auto& [key, transfer] : transfers) {
        if (!transfer->claim()) continue;
        if (transfer->throttle) transfer->throttle->stop();
        // An upload whose body is still being prepared has no task to cancel. Its posted step sees
        // that the transfer no longer runs and never starts it.
        if (engine_ && transfer->started) engine_->cancel(transfer->taskId);
        if (engine_ && transfer->probeId) engine_->cancel(transfer->probeId);
    }
}

std::shared_ptr<const TlsSettings> LTNFileTransfer::tlsFor(std::string_view url, bool trustAllHosts) {
    // A plain http transfer needs no anchors (reading the store takes a
    // while); should it be redirected to https, libcurl's own check decides.
    if (!trustAllHosts && urlScheme(url) != "https") return nullptr;
    // The standard check against the system store (or LANTHORN_CA_BUNDLE).
    if (!anchors_) anchors_ = TrustAnchors::fromEnvironment();
    // With trustAllHosts even an http URL gets settings, since redirects are followed and may lead
    // to https. The mode name must be one that forTrustMode() knows, because its result is
    // dereferenced unchecked.
    auto policy = trustAllHosts ? *TrustPolicy::forTrustMode("nocheck", nullptr)
                                : TrustPolicy::policyWithPinningMode(PinningMode::None, nullptr);
    return std::make_shared<TlsSettings>(anchors_, std::move(policy));
}

std::shared_ptr<HttpCookieStore> LTNFileTransfer::cookieStore() {
    if (!cookiesOpened_ && viewController()) {
        // Set before opening, so a store that could not be opened is not tried again for each
        // transfer. Without a view controller the flag stays clear and a later call tries again.
        cookiesOpened_ = true;
        cookies_ = HttpCookieStore::open(viewController()->appPaths().library() / "Cookies" / "transfer-cookies.txt");
    }
    return cookies_;
}

// Checks the arguments on the main thread, where a refusal answers at once and the transfer is
// never listed. What passes is listed and then prepared on a worker.
void LTNFileTransfer::upload(const CommandPtr& command) {
    setUp();
    auto transfer = std::make_shared<Transfer>();
    transfer->direction = Direction::Upload;
    transfer->command = command;
    // A view, not a copy. It is valid because the transfer holds the command.
    transfer->source = command->stringArgumentView(0);
    transfer->target = command->stringArgument(1);
    const Value* objectId = command->argumentPtr(9);
    transfer->key = objectId ? dumpJson(*objectId) : "null";
    UploadPart part;
    // The part's own values serve as defaults, so an argument the page leaves out does not blank
    // them.
    part.fileKey = command->stringArgument(2, part.fileKey);
    part.fileName = command->stringArgument(3, part.fileName);
    part.mimeType = command->stringArgument(4, part.mimeType);
    const Value* params = command->argumentPtr(5);
    const bool trustAllHosts = command->boolArgument(6);
    // Argument 7 (chunked mode): bodies always stream, with their length.
    const Value* pageHeaders = command->argumentPtr(8);
    const std::string method = command->stringArgument(10, "POST");

    const auto refuse = [&](FileTransferErrorCode code) {
        sendFinal(*transfer, LTNCommandStatus::Error, createFileTransferError(code, transfer->source, transfer->target));
    };
    const bool dataUrl = isBase64DataUrl(transfer->source);
    std::optional<fs::path> path;
    // A data URL carries its bytes itself, so path stays empty, and the worker uses exactly that
    // to tell the two kinds of source apart.
    if (!dataUrl) {
        std::shared_ptr<const LTNLocalFiles> files = localFilesOf(*viewController());
        path = files->localPathForPageArgument(transfer->source, false);
        if (!path) {
            logf(kOpenFailed, transfer->source, "not a file the application may read");
            return refuse(FileTransferErrorCode::FileNotFound);
        }
    }
    // The method is checked along with the URL because it comes from the page and goes into the
    // request as it stands; both failures are reported as InvalidUrl.
    if (!isHttpUrl(transfer->target) || !isHttpToken(method)) {
        logf(kInvalidServerUrl, transfer->target);
        return refuse(FileTransferErrorCode::InvalidUrl);
    }
    transfer->url = transfer->target;
    transfer->tls = tlsFor(transfer->url, trustAllHosts);
    if (trustAllHosts) logLine(kTrustAllInUse);

    HeaderList headers = defaultHeaders_;
    std::optional<std::string> cookie;
    // A cookie given among the parameters replaces the cookie store for this transfer: the request
    // neither reads from the store nor saves to it.
    if (params && params->is_object() && params->contains(kCookieParam)) {
        const Value& value = (*params)[kCookieParam];
        cookie = value.is_string() ? value.get<std::string>() : dumpJson(value);
        transfer->useCookies = false;
    }
    activeTransfers_.emplace(transfer->key, transfer);  // an abort right after finds it

    // Opening the file or decoding a data URL is work for a worker.
    std::weak_ptr<LTNPlugin> weakSelf = weak_from_this();
    // The params and pageHeaders pointers look into the command, so the closure holds the command
    // too. The plugin is held weakly, since it may go away while the worker is busy.
    runInBackground(command, [weakSelf, transfer, command, path, params, pageHeaders, part, method, cookie,
                              headers = std::move(headers)]() mutable {
        std::shared_ptr<const OpenedFile> file;
        std::shared_ptr<const Bytes> bytes;
        std::optional<FileTransferErrorCode> failure;
        if (path) {
            file = OpenedFile::open(*path);
            if (!file) {
                // errno has to be read directly after the failed open, before another call can
                // change it.
                logf(kOpenFailed, transfer->source, std::strerror(errno));
                failure = FileTransferErrorCode::FileNotFound;
            }
        } else {
            bool noComma = false;
            auto decoded = decodeBase64DataUrl(transfer->source, noComma);
            // A data URL without a comma is malformed as a URL, hence InvalidUrl; one whose
            // content cannot be decoded counts as a source that could not be read.
            if (decoded) bytes = std::make_shared<const Bytes>(std::move(*decoded));
            else failure = noComma ? FileTransferErrorCode::InvalidUrl : FileTransferErrorCode::FileNotFound;
        }
        // Shared so that the worker's closure can hand the finished request to the main-thread
        // closure by pointer. After a failure it stays empty and unused.
        auto request = std::make_shared<HttpRequest>();
        if (!failure) {
            UploadBody upload = makeUploadBody(params, pageHeaders, part, std::move(file), std::move(bytes));
            if (upload.multipart)
                headers.set("Content-Type", std::string("multipart/form-data; boundary=") + kFileTransferBoundary);
            // The order matters: the page's headers are applied over the multipart Content-Type,
            // and the cookie parameter comes after the page's headers. Swapping these steps can
            // change which value a repeated name ends up with.
            applyRequestHeaders(pageHeaders, headers);
            if (cookie && isSafeHeaderValue(*cookie)) headers.set("Cookie", *cookie);
            request->method = method;
            request->url = transfer->url;
            request->headers = headers.fields();
            request->body = std::move(upload.body);
        }
        // Back to the main thread, because release() and start() work on state that only it may
        // touch.
        MainLoop::post([weakSelf, transfer, request, failure] {
            auto self = std::static_pointer_cast<LTNFileTransfer>(weakSelf.lock());
            if (!self || !transfer->running()) return;  // aborted or reset meanwhile
            if (failure) {
                if (!transfer->claim()) return;
                self->release(*transfer);
                return self->sendFinal(*transfer, LTNCommandStatus::Error,
                                       createFileTransferError(*failure, transfer->source, transfer->target));
            }
            self->start(transfer, std::move(*request));
        });
    });
}

// Everything that can be refused is checked before the request is built, so a bad URL, a forbidden
// target or a missing temporary file costs no network traffic.
void LTNFileTransfer::download(const CommandPtr& command) {
    setUp();
    auto transfer = std::make_shared<Transfer>();
    transfer->direction = Direction::Download;
    transfer->command = command;
    transfer->source = command->stringArgumentView(0);
    std::string target = command->stringArgument(1);
    const bool trustAllHosts = command->boolArgument(2);
    const Value* objectId = command->argumentPtr(3);
    transfer->key = objectId ? dumpJson(*objectId) : "null";
    const Value* pageHeaders = command->argumentPtr(4);

    if (!target.empty() && target.front() == '/')
        for (std::size_t at; (at = target.find("//")) != std::string::npos;) target.erase(at, 1);
    transfer->target = target;
    const auto refuse = [&](FileTransferErrorCode code) {
        sendFinal(*transfer, LTNCommandStatus::Error, createFileTransferError(code, transfer->source, transfer->target));
    };
    if (!isHttpUrl(transfer->source)) {
        logf(kInvalidServerUrl, transfer->source);
        return refuse(FileTransferErrorCode::InvalidUrl);
    }
    transfer->files = localFilesOf(*viewController());
    // Only places the page may write to, checked before anything is sent.
    const std::optional<fs::path> path = transfer->files->localPathForPageArgument(target, true);
    if (!path) {
        logf(kInvalidTargetUrl, target);
        return refuse(FileTransferErrorCode::InvalidUrl);
    }
    transfer->targetPath = *path;
    // The body goes to a file in the temporary folder first and is moved to the target only after
    // it is complete, so a failed download leaves an existing target as it was.
    auto file = FileBodySink::create(viewController()->appPaths().temporary());
    if (!file) {
        logf(kTransferFailed, kCouldNotCreateTarget);
        return sendFinal(*transfer, LTNCommandStatus::IoError,
                         createFileTransferError(FileTransferErrorCode::FileNotFound, transfer->source, transfer->target,
                                                 0, std::string(kCouldNotCreateTarget)));
    }
    transfer->url = std::string(transfer->source);
    transfer->tls = tlsFor(transfer->url, trustAllHosts);
    if (trustAllHosts) logLine(kTrustAllInUse);
    HeaderList headers = defaultHeaders_;
    applyRequestHeaders(pageHeaders, headers);

    HttpRequest request;
    request.url = transfer->url;
    request.headers = headers.fields();
    request.sink = std::make_unique<FileTransferSink>(std::move(file));
    request.receiveBufferBytes = kReceiveBufferBytes;
    // Listed before the start, so that abort(), onReset() and release() can find it.
    activeTransfers_.emplace(transfer->key, transfer);
    start(transfer, std::move(request));
}

// Joins both directions: wires the meter to the throttle and the probe, fills in the common
// request settings and hands the request to the engine. The transfer must already be listed.
void LTNFileTransfer::start(const std::shared_ptr<Transfer>& transfer, HttpRequest request) {
    const std::int64_t total =
        transfer->direction == Direction::Upload && request.body ? static_cast<std::int64_t>(request.body->size()) : -1;
    transfer->meter = std::make_shared<TransferMeter>(transfer->direction, total);
    std::weak_ptr<LTNPlugin> weakSelf = weak_from_this();
    // The transfer owns the throttle and the meter, whose callbacks therefore hold it only weakly.
    // A strong pointer would form a cycle and keep every transfer alive for good.
    std::weak_ptr<Transfer> weakTransfer = transfer;
    transfer->throttle = ProgressThrottle::create([weakSelf, weakTransfer] {
        auto self = std::static_pointer_cast<LTNFileTransfer>(weakSelf.lock());
        auto t = weakTransfer.lock();
        if (self && t && t->running()) self->sendProgress(*t);
    });
    // Runs on whichever thread moved the bytes, so it only pokes the throttle and leaves the
    // transfer alone.
    transfer->meter->onMoved = [throttle = transfer->throttle] { throttle->poke(); };
    transfer->meter->onProbeNeeded = [weakSelf, weakTransfer] {
        // The request for a probe comes from the engine's thread, while starting one uses the
        // plugin's own state, so it is posted to the main thread.
        MainLoop::post([weakSelf, weakTransfer] {
            auto self = std::static_pointer_cast<LTNFileTransfer>(weakSelf.lock());
            auto t = weakTransfer.lock();
            if (self && t && t->running()) self->startSizeProbe(t);
        });
    };

    // Copied before the request is moved into the engine, because the size probe may need the same
    // headers later.
    transfer->headers = request.headers;
    request.timeoutSeconds = kIdleTimeoutSeconds;
    request.followRedirects = true;
    request.tls = transfer->tls;
    request.listener = transfer->meter;
    if (transfer->useCookies) request.cookies = cookieStore();
    // Downloads bring a sink with a file. An upload gets one without, and completed() takes the
    // server's answer from its memory.
    if (!request.sink) request.sink = std::make_unique<FileTransferSink>(nullptr);
    transfer->started = true;
    // The completion holds the transfer strongly, so it outlives its removal from the list. The
    // plugin is held weakly, and if it is gone nobody is answered.
    transfer->taskId = engine_->start(std::move(request), [weakSelf, transfer](HttpCompletion&& completion) {
        if (auto self = std::static_pointer_cast<LTNFileTransfer>(weakSelf.lock()))
            self->completed(transfer, std::move(completion));
    });
}

// Sends a HEAD request on the side while the download runs, because the main response did not give
// a usable size. The download never waits for it.
void LTNFileTransfer::startSizeProbe(const std::shared_ptr<Transfer>& transfer) {
    if (transfer->probeId) return;
    // The same request and trust, asking for the size of the bytes as they are.
    HttpRequest probe;
    probe.method = "HEAD";
    probe.url = transfer->url;
    HeaderList headers;
    for (const auto& [name, value] : transfer->headers) headers.set(name, value);
    // Without this the server could again announce the length of a compressed body.
    headers.set("Accept-Encoding", "identity");
    probe.headers = headers.fields();
    probe.timeoutSeconds = kIdleTimeoutSeconds;
    probe.tls = transfer->tls;
    if (transfer->useCookies) probe.cookies = cookieStore();
    std::weak_ptr<LTNPlugin> weakSelf = weak_from_this();
    std::weak_ptr<Transfer> weakTransfer = transfer;
    transfer->probeId = engine_->start(std::move(probe), [weakSelf, weakTransfer](HttpCompletion&& completion) {
        auto self = std::static_pointer_cast<LTNFileTransfer>(weakSelf.lock());
        auto t = weakTransfer.lock();
        // An answer that comes after the transfer ended, or a probe that failed, changes nothing.
        // The total then stays -1 and sendProgress() goes on holding back.
        if (!self || !t || !t->running() || !completion.response) return;
        if (!isSuccess(completion.response->status)) return;
        if (auto length = announcedLength(*completion.response)) {
            t->meter->total = static_cast<std::int64_t>(*length);
            // The last bytes may have arrived before the size did, in which case no further
            // movement would trigger a report.
            t->throttle->poke();
        }
    });
}

// Sorts the outcome into a broken transfer, an answered upload, a download without a file, and a
// download to move into place. Each path leads to one final result.
void LTNFileTransfer::completed(const std::shared_ptr<Transfer>& transfer, HttpCompletion&& completion) {
    // An abort or a reset got there first and has answered.
    if (!transfer->claim()) return;
    release(*transfer);
    auto* sink = dynamic_cast<FileTransferSink*>(completion.sink.get());
    const long status = completion.response ? completion.response->status : 0;

    if (completion.outcome != HttpCompletion::Outcome::Completed) {
        const Bytes kept = sink ? sink->takeMemory() : Bytes{};
        // A file that could not be written is a local problem, so it is told apart from a broken
        // connection and answered with IoError.
        if (sink && sink->fileFailed()) {
            logf(kTransferFailed, kCouldNotOpenTarget);
            return sendFinal(*transfer, LTNCommandStatus::IoError,
                             createFileTransferError(FileTransferErrorCode::FileNotFound, transfer->source,
                                                     transfer->target, status, std::string(kCouldNotOpenTarget)));
        }
        logf(kTransferFailed, completion.detail);
        return sendFinal(*transfer, LTNCommandStatus::Error,
                         createFileTransferError(FileTransferErrorCode::ConnectionError, transfer->source,
                                                 transfer->target, status, utf8BodyText(kept)));
    }
    logf(kFinished, status);
    if (transfer->direction == Direction::Upload) {
        const std::string text = sink ? responseBodyText(sink->takeMemory()) : std::string();
        if (!isSuccess(status))
            return sendFinal(*transfer, LTNCommandStatus::Error,
                             createFileTransferError(FileTransferErrorCode::ConnectionError, transfer->source,
                                                     transfer->target, status, text));
        // The closing figures must go out before the final result, which does not ask to keep the
        // callback.
        sendProgress(*transfer, true);
        Value result = Value::object();
        result["response"] = text;
        // The response can be dereferenced here: without one the status would be 0, and the
        // success check above would have returned.
        if (!text.empty()) result["headers"] = headerDictionary(completion.response->headers);
        result["bytesSent"] = transfer->meter->moved.load();
        result["responseCode"] = status;
        return sendFinal(*transfer, LTNCommandStatus::Ok, std::move(result));
    }
    // No file was written, so whatever the server sent is kept as text for the error. A 404
    // becomes FileNotFound, a 304 NotModified, and for example a 500 ConnectionError.
    if (!sink || !sink->wroteToFile()) {
        const std::string text = sink ? responseBodyText(sink->takeMemory()) : std::string();
        const auto code = status == 404   ? FileTransferErrorCode::FileNotFound
                          : status == 304 ? FileTransferErrorCode::NotModified
                                          : FileTransferErrorCode::ConnectionError;
        return sendFinal(*transfer, LTNCommandStatus::Error,
                         createFileTransferError(code, transfer->source, transfer->target, status, text));
    }
    sendProgress(*transfer, true);
    finishDownload(transfer, std::move(completion.sink));
}

void LTNFileTransfer::finishDownload(const std::shared_ptr<Transfer>& transfer, std::unique_ptr<HttpBodySink> sink) {
    // Syncing and moving the file is disk work: off the main thread. The
    // transfer is claimed, so nothing undoes the move.
    auto held = std::make_shared<std::unique_ptr<HttpBodySink>>(std::move(sink));  // tasks are copyable
    // Holds the plugin strongly, unlike the other closures: the move must be followed by an
    // answer, so the plugin has to last until then.
    runInBackground(transfer->command, [self = shared_from_this(), transfer, held] {
        auto* plugin = static_cast<LTNFileTransfer*>(self.get());
        std::unique_ptr<HttpBodySink> body = std::move(*held);
        FileBodySink* file = static_cast<FileTransferSink*>(body.get())->file();
        std::string description;
        const FileBodySink::Moved moved = file->moveTo(transfer->targetPath, description);
        if (moved != FileBodySink::Moved::Yes) {
            // Only a missing folder adds the system's description, as in "Could not create path to
            // save downloaded file: " followed by the reason. Other failures give the fixed text
            // alone.
            const std::string why = moved == FileBodySink::Moved::NoFolder
                                        ? (description.empty() ? std::string(kCouldNotCreatePath)
                                                               : std::string(kCouldNotCreatePath) + ": " + description)
                                        : std::string(kCouldNotCreateTarget);
            logf(kTransferFailed, why);
            body.reset();  // the private file goes; an earlier target stays
            return plugin->sendFinal(*transfer, LTNCommandStatus::IoError,
                                     createFileTransferError(FileTransferErrorCode::FileNotFound, transfer->source,
                                                             transfer->target, transfer->meter->status.load(), why));
        }
        // The page gets a file entry as its result, built only after the move, when the file is at
        // its target.
        std::optional<Value> entry = transfer->files->entryForLocalPath(transfer->targetPath, false);
        if (!entry) {
            // Without the "File" service: the plain facts of the file.
            entry = Value{{"isFile", true},
                          {"isDirectory", false},
                          {"name", transfer->targetPath.filename().string()},
                          {"fullPath", transfer->targetPath.string()},
                          {"nativeURL", "file://" + transfer->targetPath.string()}};
        }
        plugin->sendFinal(*transfer, LTNCommandStatus::Ok, std::move(*entry));
    });
}

void LTNFileTransfer::sendProgress(Transfer& transfer, bool closing) {
    const TransferMeter& meter = *transfer.meter;
    std::int64_t total = meter.total.load();
    // A size probe on its way (or one that could not tell): nothing yet.
    if (transfer.direction == Direction::Download && meter.probing && total < 0) return;
    std::uint64_t loaded = meter.moved.load();
    // The last report shows a full bar whenever the total is known: with 990 of 1000 counted, it
    // says 1000 of 1000.
    if (closing && total >= 0) loaded = static_cast<std::uint64_t>(total);
    const std::pair<std::uint64_t, std::int64_t> figures{loaded, total};
    // Equal figures are not sent twice. If the throttle has already reported 1000 of 1000, the
    // closing call adds nothing.
    if (transfer.lastProgress == figures) return;
    transfer.lastProgress = figures;
    Value progress = Value::object();
    progress["lengthComputable"] = total >= 0;
    progress["loaded"] = loaded;
    progress["total"] = total;
    LTNPluginResult result(LTNCommandStatus::Ok, std::move(progress));
    // Without this flag the first progress report would count as the command's final answer.
    result.setKeepCallbackAsBool(true);
    sendResult(std::move(result), transfer.command);
}

void LTNFileTransfer::sendFinal(const Transfer& transfer, LTNCommandStatus status, Value message) const {
    sendResult(LTNPluginResult(status, std::move(message)), transfer.command);
}

// Call it only after claim() succeeded, on the main thread. It copes with a transfer that never
// started, whose throttle is null and whose probe id is 0.
void LTNFileTransfer::release(Transfer& transfer) {
    if (transfer.throttle) transfer.throttle->stop();
    if (transfer.probeId && engine_) engine_->cancel(transfer.probeId);
    auto [first, last] = activeTransfers_.equal_range(transfer.key);
    for (auto it = first; it != last; ++it) {
        // Several running transfers may share one id, so the entry is found by address; erasing by
        // key would drop the others as well.
        if (it->second.get() != &transfer) continue;
        activeTransfers_.erase(it);
        break;
    }
    // A transfer that was never sent, or that used its own cookie, cannot have changed the store.
    // Saving is disk work and goes to a worker, which shares ownership of the store.
    if (transfer.useCookies && transfer.started && cookies_) {
        // Written after each transfer, so a crash loses at most the running ones' cookies.
        runInBackground(transfer.command, [cookies = cookies_] { cookies->save(); });
    }
}

void LTNFileTransfer::abort(const CommandPtr& command) {
    const Value* objectId = command->argumentPtr(0);
    const std::string key = objectId ? dumpJson(*objectId) : "null";
    // The latest transfer with that id.
    auto end = activeTransfers_.upper_bound(key);
    // Equal bounds mean that no transfer has this id, perhaps because it has already ended. The
    // abort is then ignored without an answer.
    if (end == activeTransfers_.lower_bound(key)) return;
    // Entries with equal keys stay in insertion order, so the one before the upper bound is the
    // newest.
    std::shared_ptr<Transfer> transfer = std::prev(end)->second;
    if (!transfer->claim()) return;
    release(*transfer);
    // A download's private file goes with the cancelled request; the target
    // was never touched.
    if (engine_ && transfer->started) engine_->cancel(transfer->taskId);
    // The answer goes to the callback of the transfer's own command; the abort command itself gets
    // none.
    sendFinal(*transfer, LTNCommandStatus::Error,
              createFileTransferError(FileTransferErrorCode::Aborted, transfer->source, transfer->target));
}

}  // namespace ltn
