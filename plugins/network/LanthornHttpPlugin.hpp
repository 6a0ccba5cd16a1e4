#pragma once
// HTTP requests made natively for the page, outside the web view's
// cross-origin rules, with the plugin's own server-trust mode and client
// certificate. Each request answers once with a response object.
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "HttpHeaders.hpp"
#include "HttpRequest.hpp"
#include "HttpResponseDecoder.hpp"
#include "bridge/LTNPlugin.hpp"

namespace ltn {

class HttpEngine;
class LTNLocalFiles;
class PinnedCertificates;
class TlsSettings;

class LanthornHttpPlugin : public LTNPlugin {
    LTN_PLUGIN_CLASS(LanthornHttpPlugin)

public:
    // An idle time-out the page leaves out (or gives as zero or less).
    static constexpr double kDefaultTimeoutSeconds = 60;

    explicit LanthornHttpPlugin(LTNWebViewEngineProtocol* engine);
    ~LanthornHttpPlugin() override;

    void pluginInitialize() override;
    // Stops the engine thread; running requests end without an answer.
    void dispose() override;

    // Request actions.
    void get(const CommandPtr& command);
    void delete_(const CommandPtr& command);
    void head(const CommandPtr& command);
    void options(const CommandPtr& command);
    void post(const CommandPtr& command);
    void put(const CommandPtr& command);
    void patch(const CommandPtr& command);
    void abort(const CommandPtr& command);
    // Files: a multipart POST streamed from local files, and a GET streamed
    // into a file that takes its place only when the request succeeded.
    void uploadFiles(const CommandPtr& command);
    void downloadFile(const CommandPtr& command);
    // Trust and client certificates.
    void setServerTrustMode(const CommandPtr& command);
    void setClientAuthMode(const CommandPtr& command);

    // What every request of this plugin (and later its uploads) uses.
    const std::shared_ptr<TlsSettings>& tlsSettings() const { return tls_; }
    std::size_t runningRequestCount() const { return reqDict_.size(); }

private:
    struct RunningRequest;
    struct RequestArguments;

    void setUp();
    void stopEngine();
    void executeRequestWithoutData(const CommandPtr& command, const std::string& method);
    void executeRequestWithData(const CommandPtr& command, const std::string& method);
    void executeRequest(const CommandPtr& command, const std::string& method, RequestArguments arguments);
    // Main thread: hands a prepared request to the engine.
    void startRequest(const CommandPtr& command, const std::string& method, const std::shared_ptr<RunningRequest>& running,
                      ResponseDecoder decoder, HttpRequest request);
    // The decoder for the page's response type and what its page side takes.
    ResponseDecoder decoderFor(std::string_view responseType) const;
    // Lists a request and raises the activity count; nothing (after an
    // answer) when the URL or id is unusable.
    std::shared_ptr<RunningRequest> beginRequest(const CommandPtr& command, const Value* url, const Value* requestId);
    void startDownload(const CommandPtr& command, const std::shared_ptr<RunningRequest>& running, HttpRequest request,
                       std::filesystem::path target, std::shared_ptr<const LTNLocalFiles> files);
    void addRequest(double requestId, std::shared_ptr<RunningRequest> running);
    void removeRequest(double requestId);
    // The bookkeeping of a request that answered or never started.
    void requestEnded(const RunningRequest& running);
    void handleSetupFailure(const CommandPtr& command, const std::string& why);

    std::shared_ptr<TlsSettings> tls_;  // the trust policy and the client credential
    std::shared_ptr<const PinnedCertificates> pinned_;
    std::unique_ptr<HttpEngine> engine_;
    HeaderList defaultHeaders_;
    std::map<double, std::shared_ptr<RunningRequest>> reqDict_;
    std::size_t inFlight_ = 0;  // started and not yet answered
    std::atomic<bool> stopped_{false};  // answers still being built on a worker are dropped
};

}  // namespace ltn
