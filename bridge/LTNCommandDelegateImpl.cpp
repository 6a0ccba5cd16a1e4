/*
 * Carries plugin results and scripts to the page and feeds command batches that the page returns
 * into the queue. A result passes an id check, may have its large bytes moved to the byte store,
 * and becomes script text on the calling thread; that text is then evaluated at once or posted to
 * the main loop. A sliced result goes out one script at a time, and whatever follows it waits in
 * paced_ to keep the order. Posted work and engine callbacks hold a weak token, so they do nothing
 * once the delegate is gone.
 */
#include "LTNCommandDelegateImpl.hpp"

#include "LTNBridgeTrace.hpp"
#include "LTNCommandQueue.hpp"
#include "LTNMessages.hpp"
#include "LTNPlugin.hpp"
#include "LTNResultScripts.hpp"
#include "LTNPluginHost.hpp"
#include "LTNWebViewEngineProtocol.hpp"
#include "platform/AppBundle.hpp"
#include "platform/Format.hpp"
#include "platform/Log.hpp"
#include "platform/MainLoop.hpp"
#include "platform/WorkerPool.hpp"

namespace ltn {

namespace {
constexpr const char* kEvalWrapper =
    "try{lanthorn.require('lanthorn/exec').nativeEvalAndFetch(function(){%@})}catch(e){console.log('exception "
    "nativeEvalAndFetch : '+e);};";
constexpr const char* kInvalidCallbackId = "INVALID";
}  // namespace

LTNCommandDelegateImpl::LTNCommandDelegateImpl(LTNPluginHost& host)
    : host_(&host), life_(this) {}

LTNCommandDelegateImpl::~LTNCommandDelegateImpl() { MainLoop::cancel(expiryTimer_); }

void LTNCommandDelegateImpl::dispose() { disposed_ = true; }

std::optional<std::string> LTNCommandDelegateImpl::pathForResource(std::string_view path) const {
    const AppBundle& bundle = host_->bundle();
    std::string webFolder = host_->roots().webRoot.lexically_relative(bundle.root()).string();
    // When the web folder is the bundle root itself, the relative path is "." and must not become
    // part of the folder name.
    if (webFolder == ".") webFolder.clear();
    return pathForResourceIn(bundle, webFolder, path);
}

std::optional<std::string> LTNCommandDelegateImpl::pathForResourceIn(const AppBundle& bundle,
                                                                      const std::string& webFolder,
                                                                      std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view fileName = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::string_view subFolder = slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
    // With webFolder "www", "css/app.css" is looked up as "app.css" in "www/css", and "index.html"
    // in "www" itself.
    std::string folder = webFolder;
    if (!subFolder.empty()) folder += "/" + std::string(subFolder);
    auto found = bundle.pathForResource(fileName, folder);
    if (!found) return std::nullopt;
    return found->string();
}

std::shared_ptr<LTNPlugin> LTNCommandDelegateImpl::getCommandInstance(std::string_view pluginName) {
    return host_->getCommandInstance(pluginName);
}

// An absent id fails, as does one over 100 characters; an empty one passes. The allowed characters
// keep quotes and backslashes out of the scripts that carry the id.
bool LTNCommandDelegateImpl::isValidCallbackId(const std::optional<std::string>& callbackId) {
    if (!callbackId || callbackId->size() > kMaxCallbackIdLength) return false;
    for (char c : *callbackId) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::string LTNCommandDelegateImpl::wrappedScript(const std::string& js) { return fmt(kEvalWrapper, js); }

bool LTNCommandDelegateImpl::acceptsResultFor(const std::optional<std::string>& callbackId) const {
    // Tested first because "INVALID" would pass the character check; its results are dropped
    // without a log line.
    if (callbackId && *callbackId == kInvalidCallbackId) return false;
    if (!isValidCallbackId(callbackId)) {
        logLine(msg::kInvalidCallbackId);
        return false;
    }
    return !disposed_;
}

void LTNCommandDelegateImpl::sendPluginResult(const LTNPluginResult& result,
                                              const std::optional<std::string>& callbackId) {
    if (!acceptsResultFor(callbackId)) return;
    // References take the bytes out of the result: that needs a copy of its own.
    if (refersToBytes(result)) deliverReferring(LTNPluginResult(result), *callbackId);
    else deliver(result, *callbackId);
}

void LTNCommandDelegateImpl::sendPluginResult(LTNPluginResult&& result, const std::optional<std::string>& callbackId) {
    if (!acceptsResultFor(callbackId)) return;
    if (refersToBytes(result)) deliverReferring(std::move(result), *callbackId);
    else deliver(result, *callbackId);
}

void LTNCommandDelegateImpl::deliverReferring(LTNPluginResult&& result, const std::string& callbackId) {
    // Status and keep flag are read before the message is moved out, then put on the rebuilt
    // result.
    const LTNCommandStatus status = result.status();
    const bool keep = result.keepCallback();
    std::size_t referred = 0;
    Value message = byteStore_.referLargeBytes(std::move(result).message(), kByteReferenceThreshold, &referred);
    // The mark tells the page side to fetch before it calls back, without
    // searching every result for references.
    if (referred > 0) message = Value{{"LTNType", "ByteReferences"}, {"message", std::move(message)}};
    LTNPluginResult referring(status, std::move(message));
    referring.setKeepCallbackAsBool(keep);
    watchByteStore();
    deliver(referring, callbackId);
}

bool LTNCommandDelegateImpl::refersToBytes(const LTNPluginResult& result) const {
    // The cheap flags come first, so messages are searched only when references are in use. Bytes
    // of any size count here; the threshold is applied later, so deliverReferring may find nothing
    // to replace.
    return byteReferences_ && byteStore_.enabled() && containsBytes(result.message());
}

void LTNCommandDelegateImpl::deliver(const LTNPluginResult& result, const std::string& callbackId) {
    // Built on the calling thread so encoding stays off the main thread.
    LTNResultScripts scripts(result, callbackId, slicedResults_ ? kResultSliceBytes : 0,
                             resultArrays_ ? LTNResultForm::Array : LTNResultForm::Call);
    if (trace_) trace_->resultSent(callbackId, static_cast<int>(result.status()), result.keepCallback(), scripts.size());
    if (scripts.sliced()) evalSlicesHelper(std::move(scripts));
    else evalJsHelper(std::move(*scripts.next()), true);
}

void LTNCommandDelegateImpl::watchByteStore() {
    // One timer serves all entries: while it is armed, further calls return here. The post is
    // needed because expiryTimer_ belongs to the main thread.
    if (expiryArmed_.exchange(true)) return;
    MainLoop::post([weakSelf = life_.weak()] {
        auto* self = weakSelf.get();
        if (!self) return;
        // 60 s becomes 60100 ms; the extra 100 ms lets the entry that armed the timer be past its
        // time when it fires.
        const auto delayMs = static_cast<unsigned>(LTNByteStore::kLifetimeSeconds * 1000) + 100;
        self->expiryTimer_ = MainLoop::postAfter(delayMs, [weakSelf] {
            auto* again = weakSelf.get();
            if (!again) return;
            LTNCommandDelegateImpl& delegate = *again;
            delegate.expiryTimer_ = 0;
            // Cleared before the sweep, so an entry kept meanwhile on another thread can arm a new
            // round. An entry kept 1 s after arming outlives the first sweep at about 60.1 s and
            // goes in the second at about 120.2 s.
            delegate.expiryArmed_ = false;
            if (delegate.byteStore_.dropExpired()) delegate.watchByteStore();
        });
    });
}

void LTNCommandDelegateImpl::evalJs(const std::string& js, bool scheduledOnRunLoop) {
    if (disposed_) return;
    if (scheduledOnRunLoop) evalJsHelper(wrappedScript(js));
    else evalJsHelper2(wrappedScript(js));
}

bool LTNCommandDelegateImpl::evaluatesAtOnce() const {
    // Only the main thread may read the queue state and the delay flag.
    // Nothing scheduled may still be waiting: scripts keep the order they were handed over in.
    return MainLoop::isMainThread() && !delayResponses_ && commandQueue_ && commandQueue_->currentlyExecuting() &&
           scheduled_.load() == 0;
}

void LTNCommandDelegateImpl::evalJsHelper(std::string js, bool resultScript) {
    if (evaluatesAtOnce()) {
        evalJsHelper2(js, resultScript);
        return;
    }
    // Counted before posting, so that a script sent from the main thread in the meantime is posted
    // behind this one.
    ++scheduled_;
    MainLoop::post([weakSelf = life_.weak(), js = std::move(js), resultScript] {
        if (auto* self = weakSelf.get()) {
            // Taken off before evaluating: this script no longer counts as waiting for whatever is
            // sent while it runs.
            --self->scheduled_;
            self->evalJsHelper2(js, resultScript);
        }
    });
}

void LTNCommandDelegateImpl::evalJsHelper2(const std::string& js, bool resultScript) {
    if (disposed_) return;
    // Behind a sliced result, everything waits its turn.
    if (pacing_) {
        paced_.emplace_back(js);
        return;
    }
    // The return value is ignored only for result scripts of a page that said they return nothing;
    // other scripts may return a command batch.
    evaluate(js, false, !(resultScript && resultsReturnNothing_));
}

void LTNCommandDelegateImpl::evalSlicesHelper(LTNResultScripts slices) {
    if (evaluatesAtOnce()) {
        evalSlices(std::move(slices));
        return;
    }
    // The shared pointer lets copies of the posted task share one set of slices instead of
    // duplicating its text.
    auto held = std::make_shared<LTNResultScripts>(std::move(slices));
    ++scheduled_;
    MainLoop::post([weakSelf = life_.weak(), held] {
        if (auto* self = weakSelf.get()) {
            --self->scheduled_;
            self->evalSlices(std::move(*held));
        }
    });
}

void LTNCommandDelegateImpl::evalSlices(LTNResultScripts slices) {
    if (disposed_) return;
    paced_.push_back(std::move(slices));
    // If pacing is already on, the callback of the script under way will reach these slices in
    // turn.
    if (pacing_) return;
    pacing_ = true;
    evaluateNextPaced();
}

// Starts one script and returns; the callback in evaluate calls this again. With slices A1, A2 and
// a plain script B queued, three calls run A1, A2 and B, and a fourth finds the deque empty and
// ends pacing.
void LTNCommandDelegateImpl::evaluateNextPaced() {
    while (!disposed_ && !paced_.empty()) {
        if (auto script = paced_.front().next()) {
            evaluate(*script, true);
            return;
        }
        paced_.pop_front();
    }
    paced_.clear();
    pacing_ = false;
}

void LTNCommandDelegateImpl::evaluate(const std::string& js, bool paced, bool wantsResult) {
    LTNWebViewEngineProtocol* engine = host_->webViewEngine();
    if (!engine) {
        // With no engine no callback will come to continue, so pacing must end here or later
        // scripts would wait behind it for good.
        if (paced) {
            paced_.clear();
            pacing_ = false;
        }
        return;
    }
    if (!wantsResult) {
        engine->evaluateJavaScript(js, nullptr);
        return;
    }
    // A paced script is followed by the next one only once the page has run
    // it; an engine that drops the evaluation takes the rest with it.
    engine->evaluateJavaScript(js, [weakSelf = life_.weak(), paced](const LTNScriptResult& r) {
        auto* self = weakSelf.get();
        if (!self || self->disposed_) return;
        // A string is a batch of commands. It runs before the next paced script starts, and
        // results sent meanwhile line up behind the slices because pacing_ is still set.
        if (r.kind == LTNScriptResult::Kind::String && self->commandQueue_) {
            self->commandQueue_->enqueueCommandBatch(r.text);
            self->commandQueue_->executePending();
        }
        if (paced) self->evaluateNextPaced();
    });
}

void LTNCommandDelegateImpl::flushCommandQueueWithDelayedJs() {
    // Clears the flag however the scope is left, so an exception cannot leave every later result
    // deferred.
    struct Restore {
        bool& flag;
        ~Restore() { flag = false; }
    } restore{delayResponses_};
    delayResponses_ = true;
    if (commandQueue_) commandQueue_->executePending();
}

void LTNCommandDelegateImpl::runInBackground(Task task) { WorkerPool::shared().submit(std::move(task)); }

const LTNSettings& LTNCommandDelegateImpl::settings() const { return host_->settings(); }

LTNPageFeatures LTNCommandDelegateImpl::pageFeatures() const {
    // References are reported only while the byte store has a base URL, so a page that asked for
    // them can still read back false.
    return {slicedResults_.load(), byteReferences_.load() && byteStore_.enabled(), resultsReturnNothing_.load(),
            resultArrays_.load()};
}

void LTNCommandDelegateImpl::setPageFeatures(LTNPageFeatures features) {
    slicedResults_ = features.slicedResults;
    byteReferences_ = features.byteReferences;
    resultsReturnNothing_ = features.resultsReturnNothing;
    resultArrays_ = features.resultArrays;
}

UrlTransformer LTNCommandDelegateImpl::urlTransformer() const {
    std::lock_guard lock(transformerMutex_);
    // Returns a copy made under the lock, so callers run the transformer without holding the
    // mutex.
    return urlTransformer_;
}

void LTNCommandDelegateImpl::setUrlTransformer(UrlTransformer transformer) {
    std::lock_guard lock(transformerMutex_);
    urlTransformer_ = std::move(transformer);
}

}  // namespace ltn
