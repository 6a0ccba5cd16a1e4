/*
 * Turns page commands into HTTP requests, hands them to a native engine and sends the outcome back
 * to the page. A request is listed by beginRequest, gets its headers and body prepared, starts on
 * the engine, and leaves the list in requestEnded before its answer is built; large answers and
 * file moves are handled on a worker. reqDict_ and inFlight_ track what is running so that abort
 * and stopEngine can reach it, and stopped_ makes late worker results fall away. Requests share
 * one TlsSettings object, which the trust and client certificate actions change. setUp has to run
 * before this state is used.
 */
#include "LanthornHttpPlugin.hpp"

#include <gio/gio.h>

#include <cmath>
#include <mutex>

#include "ClientIdentity.hpp"
#include "DefaultRequestHeaders.hpp"
#include "HttpEngine.hpp"
#include "HttpRequestEncoders.hpp"
#include "HttpResponseObject.hpp"
#include "NetworkActivityIndicator.hpp"
#include "TlsSettings.hpp"
#include "MultipartFormData.hpp"
#include "bridge/LTNLocalFiles.hpp"
#include "bridge/LTNPluginHost.hpp"
#include "platform/AppBundle.hpp"
#include "platform/AppPaths.hpp"
#include "platform/MimeTypes.hpp"
#include "platform/Log.hpp"
#include "platform/MainLoop.hpp"

namespace ltn {

namespace {

constexpr const char* kSystemStoreUnsupported = "mode 'systemstore' is not supported on iOS";
constexpr const char* kNoCheckInUse = "LanthornHttpPlugin: server trust checking is off (trust mode 'nocheck')";
constexpr const char* kImportFailed =
    "LanthornHttpPlugin: the client certificate could not be imported (wrong passphrase or damaged data)";
// The first placeholder takes the HTTP method, the second the engine's failure detail.
constexpr const char* kRequestFailed = "LanthornHttpPlugin: %@ request failed: %@";

// Answers with a body past this size are built on a worker: the Base64 and
// JSON text of a large download takes long enough to freeze the page.
constexpr std::size_t kWorkerAnswerBytes = 64 * 1024;

// The indicator is shared beyond this plugin, so a startActivity made here has to be matched by
// one stopActivity, from requestEnded or stopEngine.
NetworkActivityIndicator& activity() { return NetworkActivityIndicator::sharedActivityIndicator(); }

// Without a monitor the network counts as available, so a failed connection is then not put down
// to being offline.
bool networkAvailable() {
    GNetworkMonitor* monitor = g_network_monitor_get_default();
    return !monitor || g_network_monitor_get_network_available(monitor);
}

// Accepts whole and fractional numbers alike, since ids are compared as doubles: 7 and 7.0 name
// the same request.
bool isRequestId(const Value* v) { return v && v->is_number(); }

constexpr double kDefaultRequestTimeoutSeconds = LanthornHttpPlugin::kDefaultTimeoutSeconds;

// Zero, negative, infinite and NaN values fall back to the default: 0 and -5 both give 60, while
// 2.5 stays 2.5.
double timeoutOrDefault(double seconds) {
    return std::isfinite(seconds) && seconds > 0 ? seconds : kDefaultRequestTimeoutSeconds;
}

// The page's headers over the defaults (names compared without case), or why not.
std::optional<HeaderList> mergedHeaders(const Value* pageHeaders, HeaderList headers, std::string& why) {
    // Lets a missing header argument go through the same check and loop as an empty object.
    static const Value kNoHeaders = Value::object();
    const Value& given = pageHeaders ? *pageHeaders : kNoHeaders;
    // An empty text means the headers passed. Callers rely on the pairing: no result comes with a
    // non-empty reason, a result with an empty one.
    why = checkPageHeaders(given);
    if (!why.empty()) return std::nullopt;
    // Reading the values as strings relies on the check above. The defaults are already in the
    // list, so a page header of the same name replaces the default.
    for (const auto& [name, value] : given.items()) headers.set(name, value.get<std::string>());
    // libcurl counts the body itself; a page's figure could only be wrong.
    headers.remove("Content-Length");
    return headers;
}


}  // namespace

// Shared by reqDict_ and the callbacks of the request, so it outlives its dictionary entry: a
// completion can still read cancelled after requestEnded has erased the id.
struct LanthornHttpPlugin::RunningRequest {
    double requestId = 0;
    // Stays 0 until the engine has started the request; an abort before that can only leave its
    // mark in cancelled.
    HttpEngine::TaskId taskId = 0;
    bool cancelled = false;  // the page aborted it
};

// Holds pointers and views into the command's arguments and owns nothing. Whoever keeps one, such
// as the worker task in executeRequest, must keep the command alive as well.
struct LanthornHttpPlugin::RequestArguments {
    const Value* url = nullptr;
    const Value* data = nullptr;
    std::string_view serializer;
    const Value* headers = nullptr;
    double timeoutSeconds = kDefaultTimeoutSeconds;
    bool followRedirect = false;
    std::string_view responseType;
    const Value* requestId = nullptr;
};

// Only maps the page's action names to handlers; the engine and TLS state wait for setUp. The
// handler for "delete" carries an underscore because the bare word is a C++ keyword.
LanthornHttpPlugin::LanthornHttpPlugin(LTNWebViewEngineProtocol* engine) : LTNPlugin(engine) {
    addAction("get", &LanthornHttpPlugin::get);
    addAction("delete", &LanthornHttpPlugin::delete_);
    addAction("head", &LanthornHttpPlugin::head);
    addAction("options", &LanthornHttpPlugin::options);
    addAction("post", &LanthornHttpPlugin::post);
    addAction("put", &LanthornHttpPlugin::put);
    addAction("patch", &LanthornHttpPlugin::patch);
    addAction("abort", &LanthornHttpPlugin::abort);
    addAction("uploadFiles", &LanthornHttpPlugin::uploadFiles);
    addAction("downloadFile", &LanthornHttpPlugin::downloadFile);
    addAction("setServerTrustMode", &LanthornHttpPlugin::setServerTrustMode);
    addAction("setClientAuthMode", &LanthornHttpPlugin::setClientAuthMode);
}

// Defined here because the header only forward-declares HttpEngine, and unique_ptr needs the full
// type to destroy it. After dispose this stops the engine a second time, so HttpEngine::shutdown
// has to accept a repeated call.
LanthornHttpPlugin::~LanthornHttpPlugin() { stopEngine(); }

void LanthornHttpPlugin::pluginInitialize() { setUp(); }

// Cheap to call again: engine_ is assigned last and marks the set-up as done. It is not cleared by
// stopEngine, so a stopped plugin does not build a second engine.
void LanthornHttpPlugin::setUp() {
    if (engine_) return;
    std::filesystem::path certificates;
    UserAgentFacts facts;
    // Without a host the certificate folder path stays empty and the user agent facts keep their
    // default values.
    if (const LTNPluginHost* host = viewController()) {
        certificates = host->roots().webRoot / "certificates";
        facts = userAgentFactsFor(host->bundle());
    }
    // Read once for the life of the plugin: later files are not seen.
    pinned_ = PinnedCertificates::loadFromFolder(certificates);
    // Starts with pinning mode None even when certificates were loaded; pinned_ is kept so that
    // setServerTrustMode can build another policy from the same set later.
    tls_ = std::make_shared<TlsSettings>(TrustAnchors::fromEnvironment(),
                                         TrustPolicy::policyWithPinningMode(PinningMode::None, pinned_));
    defaultHeaders_ = defaultRequestHeaders(facts, preferredLanguages());
    engine_ = std::make_unique<HttpEngine>();
}

void LanthornHttpPlugin::dispose() {
    stopEngine();
    LTNPlugin::dispose();
}

void LanthornHttpPlugin::stopEngine() {
    if (!engine_) return;
    // Set before the shutdown, so that worker tasks and posted main loop tasks finishing from now
    // on see it and drop their results.
    stopped_ = true;
    engine_->shutdown();
    // Lowers the shared indicator once for each request still counted: with three running it stops
    // three times and ends at 0. Tasks that later find stopped_ set skip requestEnded, which would
    // lower it again.
    for (; inFlight_ > 0; --inFlight_) activity().stopActivity();
    reqDict_.clear();
}

void LanthornHttpPlugin::get(const CommandPtr& c) { executeRequestWithoutData(c, "GET"); }
void LanthornHttpPlugin::delete_(const CommandPtr& c) { executeRequestWithoutData(c, "DELETE"); }
void LanthornHttpPlugin::head(const CommandPtr& c) { executeRequestWithoutData(c, "HEAD"); }
void LanthornHttpPlugin::options(const CommandPtr& c) { executeRequestWithoutData(c, "OPTIONS"); }
void LanthornHttpPlugin::post(const CommandPtr& c) { executeRequestWithData(c, "POST"); }
void LanthornHttpPlugin::put(const CommandPtr& c) { executeRequestWithData(c, "PUT"); }
void LanthornHttpPlugin::patch(const CommandPtr& c) { executeRequestWithData(c, "PATCH"); }

// Reads the argument layout of the methods without a body. data stays null and serializer empty,
// and prepareRequest passes these on as a null value and an unnamed encoder.
void LanthornHttpPlugin::executeRequestWithoutData(const CommandPtr& c, const std::string& method) {
    RequestArguments a;
    a.url = c->argumentPtr(0);
    a.headers = c->argumentPtr(1);
    // Argument 2, the connect time-out, is read by the page API and not applied.
    a.timeoutSeconds = c->doubleArgument(3, kDefaultTimeoutSeconds);
    a.followRedirect = c->boolArgument(4);
    a.responseType = c->stringArgumentView(5);
    a.requestId = c->argumentPtr(6);
    executeRequest(c, method, std::move(a));
}

// The body and its serializer sit at 1 and 2, so the later arguments are two places further on
// than in executeRequestWithoutData: headers move from 1 to 3, the time-out from 3 to 5, the
// request id from 6 to 8. Index 4 is not read.
void LanthornHttpPlugin::executeRequestWithData(const CommandPtr& c, const std::string& method) {
    RequestArguments a;
    a.url = c->argumentPtr(0);
    a.data = c->argumentPtr(1);
    a.serializer = c->stringArgumentView(2);
    a.headers = c->argumentPtr(3);
    a.timeoutSeconds = c->doubleArgument(5, kDefaultTimeoutSeconds);
    a.followRedirect = c->boolArgument(6);
    a.responseType = c->stringArgumentView(7);
    a.requestId = c->argumentPtr(8);
    executeRequest(c, method, std::move(a));
}

namespace {
// The request as the engine takes it, or why there is none. Pure work on
// the page's values: it runs on a worker.
struct PreparedRequest {
    std::optional<HttpRequest> request;
    std::string error;
};

// Merges the headers first and encodes second, because the encoder takes the merged list and hands
// back its own version of it. The URL must already be known to be a string, which beginRequest
// checks. Time-out, redirects and TLS are left for the caller to fill in.
PreparedRequest prepareRequest(const std::string& method, const Value& url, const Value* pageHeaders,
                               std::string_view serializer, const Value* data, HeaderList headers) {
    // A null value with static lifetime, so the encoder can take a reference whether or not the
    // page sent data.
    static const Value kNoData;
    std::string why;
    std::optional<HeaderList> merged = mergedHeaders(pageHeaders, std::move(headers), why);
    if (!merged) return {std::nullopt, why};
    EncodeOutcome encoded = encodeRequest(method, url.get<std::string>(), requestEncoderForName(serializer),
                                          data ? *data : kNoData, std::move(*merged));
    if (!encoded.request) return {std::nullopt, encoded.error};
    HttpRequest request;
    request.method = method;
    // The URL is taken from the encoder's result and not from the argument, since the encoder
    // returns the URL that belongs to its encoding.
    request.url = std::move(encoded.request->url);
    request.headers = encoded.request->headers.fields();
    request.body = std::move(encoded.request->body);
    return {std::move(request), {}};
}
}  // namespace

// Control goes from the main thread to a worker and back. The worker sees only the command's
// values and its own copies of the defaults, so it never touches plugin members; the plugin is
// locked again only in the task posted to the main loop.
void LanthornHttpPlugin::executeRequest(const CommandPtr& command, const std::string& method, RequestArguments a) {
    auto running = beginRequest(command, a.url, a.requestId);
    if (!running) return;
    // Settled before the worker starts, because decoderFor asks the command delegate.
    const ResponseDecoder decoder = decoderFor(a.responseType);
    const double timeout = timeoutOrDefault(a.timeoutSeconds);

    // Headers, URL and body are checked and encoded on a worker: a body can
    // be megabytes, and the main thread only ever points at it. A bad request
    // still answers once and never reaches the network.
    std::weak_ptr<LTNPlugin> weakSelf = weak_from_this();
    // Capturing the command keeps the values that the pointers in the arguments refer to alive.
    // The default headers are copied for this request, while tls_ is shared, so the request
    // carries the live settings object and not a snapshot.
    runInBackground(command, [weakSelf, command, method, a, running, decoder, timeout, headers = defaultHeaders_,
                              tls = tls_]() mutable {
        PreparedRequest prepared = prepareRequest(method, *a.url, a.headers, a.serializer, a.data, std::move(headers));
        if (prepared.request) {
            prepared.request->timeoutSeconds = timeout;
            prepared.request->followRedirects = a.followRedirect;
            prepared.request->tls = std::move(tls);
        }
        auto ready = std::make_shared<PreparedRequest>(std::move(prepared));  // tasks are copyable
        MainLoop::post([weakSelf, command, method, running, decoder, ready] {
            auto self = std::static_pointer_cast<LanthornHttpPlugin>(weakSelf.lock());
            // A stopped plugin has already cleared its list and activity count in stopEngine, so
            // nothing is left to undo here.
            if (!self || self->stopped_) return;
            if (!ready->request) {
                // The request was listed before it was checked, so a rejected one has to leave the
                // list and lower the activity count before it answers.
                self->requestEnded(*running);
                return self->handleSetupFailure(command, ready->error);
            }
            self->startRequest(command, method, running, decoder, std::move(*ready->request));
        });
    });
}

// Without a command delegate there is nothing to say that the page takes references, so Binary
// stays Binary.
ResponseDecoder LanthornHttpPlugin::decoderFor(std::string_view responseType) const {
    const ResponseDecoder decoder = responseDecoderForType(responseType);
    // A page side that fetches large bytes by reference gets them raw.
    if (decoder == ResponseDecoder::Binary && commandDelegate() && commandDelegate()->pageFeatures().byteReferences)
        return ResponseDecoder::RawBinary;
    return decoder;
}

// A null result means the command has been answered, so callers just return. Both checks come
// before the activity count is raised, which is why their failures need no requestEnded. After a
// non-null result, the caller's paths must end in requestEnded once, unless stopEngine clears up
// first.
std::shared_ptr<LanthornHttpPlugin::RunningRequest> LanthornHttpPlugin::beginRequest(const CommandPtr& command,
                                                                                    const Value* url,
                                                                                    const Value* requestId) {
    setUp();
    if (!url || !url->is_string()) {
        handleSetupFailure(command, "The URL must be a string");
        return nullptr;
    }
    if (!isRequestId(requestId)) {
        handleSetupFailure(command, "The request id must be a number");
        return nullptr;
    }
    auto running = std::make_shared<RunningRequest>();
    running->requestId = requestId->get<double>();
    activity().startActivity();
    ++inFlight_;
    // Listed at once, so an abort sent right after finds it.
    addRequest(running->requestId, running);
    return running;
}

// Needs a request that is fully prepared, with TLS settings and time-out in place. The method is
// passed apart from the request because the completion still needs it for the log after the
// request has been moved away.
void LanthornHttpPlugin::startRequest(const CommandPtr& command, const std::string& method,
                                      const std::shared_ptr<RunningRequest>& running, ResponseDecoder decoder,
                                      HttpRequest request) {
    const bool isHead = method == "HEAD";
    std::weak_ptr<LTNPlugin> weakSelf = weak_from_this();
    // An abort that came during encoding found taskId still 0, so it could only set the flag. The
    // check after this call repeats the cancel with the real id.
    running->taskId = engine_->start(
        std::move(request), [weakSelf, command, running, decoder, isHead, method](HttpCompletion&& completion) {
            auto self = std::static_pointer_cast<LanthornHttpPlugin>(weakSelf.lock());
            if (!self) return;
            // From here abort no longer finds the id and reports false, even if a worker is still
            // building the answer.
            self->requestEnded(*running);
            if (completion.outcome == HttpCompletion::Outcome::Failed && !running->cancelled)
                logf(kRequestFailed, method, completion.detail);
            // Only host and connection failures can mean "offline".
            const bool mayBeOffline = completion.outcome == HttpCompletion::Outcome::Failed && !completion.response &&
                                      (completion.error == HttpTransportError::CannotFindHost ||
                                       completion.error == HttpTransportError::CannotConnectToHost);
            // The monitor is asked only when the failure could mean offline; in other cases the
            // network counts as available.
            const bool available = !mayBeOffline || networkAvailable();
            // Copied so that the worker task does not depend on the request record, whose plain
            // bool belongs to the main thread.
            const bool cancelled = running->cancelled;
            // A body of 65535 bytes is answered right here; one of 65536 bytes goes to the worker.
            if (responseBodySize(completion) < kWorkerAnswerBytes) {
                HttpAnswer answer = answerForCompletion(std::move(completion), decoder, isHead, cancelled, available);
                self->sendResult(LTNPluginResult(answer.status, std::move(answer.message)), command);
                return;
            }
            auto pending = std::make_shared<HttpCompletion>(std::move(completion));
            // Holds the plugin strongly, unlike the engine callback, so it stays alive until the
            // answer has been built and sent.
            self->runInBackground(command, [self, command, pending, decoder, isHead, cancelled, available]() mutable {
                HttpAnswer answer = answerForCompletion(std::move(*pending), decoder, isHead, cancelled, available);
                // Lets go of the completion before sending, so it is not held next to the finished
                // answer.
                pending.reset();
                if (self->stopped_) return;
                self->sendResult(LTNPluginResult(answer.status, std::move(answer.message)), command);
            });
        });
    // Aborted while its body was being encoded.
    if (running->cancelled) engine_->cancel(running->taskId);
}


// Prepares its request the way executeRequest does, but builds a multipart body from local files,
// then joins the common path at startRequest. Files and names are parallel arrays: names[i] is the
// form field for files[i]. Argument 4 is not read.
void LanthornHttpPlugin::uploadFiles(const CommandPtr& command) {
    const Value* url = command->argumentPtr(0);
    auto running = beginRequest(command, url, command->argumentPtr(8));
    if (!running) return;
    const Value* headers = command->argumentPtr(1);
    const Value* files = command->argumentPtr(2);
    const Value* names = command->argumentPtr(3);
    const double timeout = timeoutOrDefault(command->doubleArgument(5, kDefaultTimeoutSeconds));
    const bool followRedirect = command->boolArgument(6);
    const ResponseDecoder decoder = decoderFor(command->stringArgumentView(7));
    std::shared_ptr<const LTNLocalFiles> localFiles = localFilesOf(*viewController());

    // Every part is opened before anything is sent: one file that cannot be
    // added answers once and no request starts.
    std::weak_ptr<LTNPlugin> weakSelf = weak_from_this();
    runInBackground(command, [weakSelf, command, url, headers, files, names, timeout, followRedirect, decoder, running,
                              localFiles, defaults = defaultHeaders_, tls = tls_]() mutable {
        // The request owns its body and can only be moved, so a shared pointer carries it through
        // the copyable main loop task. Left empty, it tells that task that preparation failed.
        auto prepared = std::make_shared<std::optional<HttpRequest>>();
        std::string failure;
        auto merged = mergedHeaders(headers, std::move(defaults), failure);
        MultipartFormData form(MultipartFormData::makeBoundary(&MultipartFormData::secureRandom));
        if (merged) {
            const std::size_t count = files && files->is_array() ? files->size() : 0;
            // Two files with one name fail here, as do an empty list and an argument that is not
            // an array. With the failure text set, the loop below does not open a single file.
            if (count == 0 || !names || !names->is_array() || names->size() != count) failure = kUploadFileFailedText;
            for (std::size_t i = 0; failure.empty() && i < count; ++i) {
                const Value& file = (*files)[i];
                const Value& name = (*names)[i];
                // Both entries must be strings before either is read as one. The flag false asks
                // for a path to read from; downloadFile passes true for a place to write to.
                auto path = file.is_string() && name.is_string()
                                ? localFiles->localPathForPageArgument(file.get_ref<const std::string&>(), false)
                                : std::nullopt;
                // The open file itself goes into the form, so the body is later read from this
                // handle and not by looking up the path again.
                auto opened = path ? OpenedFile::open(*path) : nullptr;
                if (!opened) {
                    failure = kUploadFileFailedText;
                    break;
                }
                form.appendFilePart(name.get_ref<const std::string&>(), path->filename().string(),
                                    mimeTypeForExtension(pathExtension(path->string())), std::move(opened));
            }
        }
        if (failure.empty()) {
            // Set after the merge so that it replaces a Content-Type from the page: the server can
            // split the body only with the boundary used to build it.
            merged->set("Content-Type", form.contentType());
            HttpRequest request;
            request.method = "POST";
            request.url = url->get<std::string>();
            request.headers = merged->fields();
            request.body = form.finish();
            request.timeoutSeconds = timeout;
            request.followRedirects = followRedirect;
            request.tls = std::move(tls);  // the plugin's trust mode and client certificate
            *prepared = std::move(request);
        }
        MainLoop::post([weakSelf, command, running, decoder, prepared, failure] {
            auto self = std::static_pointer_cast<LanthornHttpPlugin>(weakSelf.lock());
            if (!self || self->stopped_) return;
            if (!*prepared) {
                self->requestEnded(*running);
                // File problems and rejected headers share one failure text on the way back;
                // comparing it picks the answer kind that fits.
                if (failure == kUploadFileFailedText) {
                    HttpAnswer answer = localFileFailureAnswer(failure);
                    return self->sendResult(LTNPluginResult(answer.status, std::move(answer.message)), command);
                }
                return self->handleSetupFailure(command, failure);
            }
            self->startRequest(command, "POST", running, decoder, std::move(**prepared));
        });
    });
}

// Checks the target, the headers and the temporary file in turn, on the calling thread, and starts
// the request only when all three are good. The request is already listed by then, so each early
// exit calls requestEnded first.
void LanthornHttpPlugin::downloadFile(const CommandPtr& command) {
    const Value* url = command->argumentPtr(0);
    auto running = beginRequest(command, url, command->argumentPtr(6));
    if (!running) return;
    std::string where = command->stringArgument(2);
    if (where.rfind("file://", 0) == 0) where.erase(0, 7);  // the rest is a path as it stands
    std::shared_ptr<const LTNLocalFiles> localFiles = localFilesOf(*viewController());
    // Only places the page may write to: checked before anything starts.
    const std::optional<std::filesystem::path> target =
        !where.empty() && where.front() == '/' ? localFiles->localPathForPageArgument(where, true) : std::nullopt;
    if (!target) {
        requestEnded(*running);
        HttpAnswer answer = localFileFailureAnswer(kDownloadWriteFailedText);
        return sendResult(LTNPluginResult(answer.status, std::move(answer.message)), command);
    }
    std::string failure;
    auto headers = mergedHeaders(command->argumentPtr(1), defaultHeaders_, failure);
    // No sink is created for bad headers, so a null sink covers both failures; the headers are
    // looked at first to tell which one it was.
    auto sink = headers ? FileBodySink::create(viewController()->appPaths().temporary()) : nullptr;
    if (!sink) {
        requestEnded(*running);
        if (!headers) return handleSetupFailure(command, failure);
        HttpAnswer answer = localFileFailureAnswer(kDownloadWriteFailedText);
        return sendResult(LTNPluginResult(answer.status, std::move(answer.message)), command);
    }
    HttpRequest request;
    request.url = url->get<std::string>();
    request.headers = headers->fields();
    request.timeoutSeconds = timeoutOrDefault(command->doubleArgument(4, kDefaultTimeoutSeconds));
    request.followRedirects = command->boolArgument(5);
    request.tls = tls_;
    // Sends the body to a file in the temporary folder. The target is not touched until
    // startDownload's completion moves that file.
    request.sink = std::move(sink);
    startDownload(command, running, std::move(request), *target, std::move(localFiles));
}

// Works like startRequest, but its completion always goes to a worker, whatever the size, because
// the received file still has to be moved.
void LanthornHttpPlugin::startDownload(const CommandPtr& command, const std::shared_ptr<RunningRequest>& running,
                                       HttpRequest request, std::filesystem::path target,
                                       std::shared_ptr<const LTNLocalFiles> files) {
    std::weak_ptr<LTNPlugin> weakSelf = weak_from_this();
    running->taskId = engine_->start(std::move(request), [weakSelf, command, running, target,
                                                          files](HttpCompletion&& completion) {
        auto self = std::static_pointer_cast<LanthornHttpPlugin>(weakSelf.lock());
        if (!self) return;
        self->requestEnded(*running);
        if (completion.outcome == HttpCompletion::Outcome::Failed && !running->cancelled)
            logf(kRequestFailed, "GET", completion.detail);
        auto pending = std::make_shared<HttpCompletion>(std::move(completion));
        const bool cancelled = running->cancelled;
        // Syncing and moving the file is disk work: off the main thread.
        self->runInBackground(command, [self, command, pending, cancelled, target, files] {
            // Taken out before downloadAnswer consumes the completion, since the file is needed
            // afterwards.
            std::unique_ptr<HttpBodySink> sink = std::move(pending->sink);
            HttpAnswer answer = downloadAnswer(std::move(*pending), cancelled);
            // Only a successful answer moves the file. After any other outcome the target stays as
            // it was and the temporary file goes with the sink.
            if (answer.status == LTNCommandStatus::Ok) {
                auto* file = dynamic_cast<FileBodySink*>(sink.get());
                std::string description;
                // A sink that is not a FileBodySink counts as not written, the same as a failed
                // move.
                const FileBodySink::Moved moved = file ? file->moveTo(target, description) : FileBodySink::Moved::NotWritten;
                if (moved == FileBodySink::Moved::NoFolder) {
                    answer = localFileFailureAnswer(description.empty() ? std::string(kDownloadFolderFailedText)
                                                                        : std::string(kDownloadFolderFailedText) + ": " + description);
                } else if (moved == FileBodySink::Moved::NotWritten) {
                    answer = localFileFailureAnswer(kDownloadWriteFailedText);
                } else if (auto entry = files->entryForLocalPath(target, false)) {
                    // The file is in place by now, so a missing entry does not turn success into
                    // failure; the answer just has no "file" field.
                    answer.message["file"] = std::move(*entry);
                }
            }
            sink.reset();  // a file that did not take its place goes now
            // Checked after the move: a plugin stopped in the meantime sends no answer, but a file
            // already moved stays at its target.
            if (self->stopped_) return;
            self->sendResult(LTNPluginResult(answer.status, std::move(answer.message)), command);
        });
    });
    // The cancel has to follow start, which returns the id it needs.
    if (running->cancelled) engine_->cancel(running->taskId);
}

void LanthornHttpPlugin::addRequest(double requestId, std::shared_ptr<RunningRequest> running) {
    reqDict_[requestId] = std::move(running);
}

void LanthornHttpPlugin::removeRequest(double requestId) { reqDict_.erase(requestId); }

// Erases by id and lowers the count by one. The test keeps the unsigned inFlight_ from wrapping
// below zero once stopEngine has brought it to 0.
void LanthornHttpPlugin::requestEnded(const RunningRequest& running) {
    removeRequest(running.requestId);
    if (inFlight_ > 0) --inFlight_;
    activity().stopActivity();
}

void LanthornHttpPlugin::handleSetupFailure(const CommandPtr& command, const std::string& why) {
    HttpAnswer answer = setupFailureAnswer(why);
    sendResult(LTNPluginResult(answer.status, std::move(answer.message)), command);
}

// Answers for itself with whether a listed request was found; the aborted request still sends its
// own answer. An unknown id, or one that is not a number, gives false and not an error.
void LanthornHttpPlugin::abort(const CommandPtr& command) {
    setUp();
    const Value* id = command->argumentPtr(0);
    bool aborted = false;
    if (isRequestId(id)) {
        if (auto it = reqDict_.find(id->get<double>()); it != reqDict_.end()) {
            // The entry stays: the request's own answer removes it (with -8).
            it->second->cancelled = true;
            // The flag is set before this call so that the completion sees it and does not log the
            // abort as a failure. While the body is still being encoded the id is 0, and
            // startRequest cancels again once it has the real one.
            engine_->cancel(it->second->taskId);
            aborted = true;
        }
    }
    sendOk(command, Value{{"aborted", aborted}});
}

void LanthornHttpPlugin::setServerTrustMode(const CommandPtr& command) {
    setUp();
    const std::string mode = command->stringArgument(0);
    if (auto policy = TrustPolicy::forTrustMode(mode, pinned_)) {
        if (mode == "nocheck") {
            // Static, so the line is logged once per process, however often the page picks this
            // mode or the plugin is created.
            static std::once_flag logged;
            std::call_once(logged, [] { logLine(kNoCheckInUse); });
        }
        // Changes the object that requests already hold through tls_, so the policy is replaced in
        // place and not handed out anew.
        tls_->setPolicy(std::move(*policy));
    }
    sendOk(command);
}

// The identity is replaced only by "none" or by a successful import; an unsupported mode or a
// failed import leaves the earlier one in use. A mode not listed here gets a default-constructed
// result.
void LanthornHttpPlugin::setClientAuthMode(const CommandPtr& command) {
    setUp();
    const std::string mode = command->stringArgument(0);
    if (mode == "none") {
        tls_->setIdentity(nullptr);
        sendOk(command);
    } else if (mode == "systemstore") {
        sendError(command, kSystemStoreUnsupported);
    } else if (mode == "buffer") {
        // The key bytes and passphrase are read in place and overwritten
        // right after the import, so no copy outlives it. The command object
        // itself was created mutable; only this action reads these arguments.
        Value& arguments = const_cast<Value&>(command->arguments());
        // Points at the stored argument and does not copy it, so the wipe below overwrites the
        // command's own bytes. A missing or non-binary argument leaves it null, which ends in the
        // import failure answer.
        Bytes* pkcs12 = arguments.size() > 2 && arguments[2].is_binary() ? &arguments[2].get_binary() : nullptr;
        std::string* passphrase =
            arguments.size() > 3 && arguments[3].is_string() ? &arguments[3].get_ref<std::string&>() : nullptr;
        std::shared_ptr<const ClientIdentity> identity;
        if (pkcs12) identity = ClientIdentity::fromPkcs12(*pkcs12, passphrase ? *passphrase : std::string_view());
        // Runs before the identity is checked, so the bytes and passphrase are overwritten after a
        // failed import too.
        if (pkcs12) wipeSecret(*pkcs12);
        if (passphrase) wipeSecret(*passphrase);
        if (!identity) {
            logLine(kImportFailed);
            sendResult(LTNPluginResult::resultWithStatus(LTNCommandStatus::Error), command);
            return;
        }
        tls_->setIdentity(std::move(identity));
        sendOk(command);
    } else {
        sendResult(LTNPluginResult(), command);
    }
}

}  // namespace ltn
