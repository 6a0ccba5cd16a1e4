#pragma once
// The "FileTransfer" service: uploads one local file (or a data URL's bytes)
// as a multipart form post or a raw body, and downloads a URL into a local
// file, reporting progress on the command's callback until the one final
// result. Local files are confined to the application's file systems.
// Each transfer carries an id the page chose, so the page can abort it.
#include <map>
#include <memory>
#include <string>

#include "HttpHeaders.hpp"
#include "HttpRequest.hpp"
#include "bridge/LTNPlugin.hpp"

namespace ltn {

class HttpCookieStore;
class HttpEngine;
class TrustAnchors;

class LTNFileTransfer : public LTNPlugin {
    LTN_PLUGIN_CLASS(LTNFileTransfer)

public:
    // A transfer fails when nothing moves for this long; there is no other limit.
    static constexpr double kIdleTimeoutSeconds = 60;

    explicit LTNFileTransfer(LTNWebViewEngineProtocol* engine);
    ~LTNFileTransfer() override;

    void pluginInitialize() override;
    // Stops the engine; running transfers end without a result.
    void dispose() override;
    // A new page: every running transfer is cancelled without a result.
    void onReset() override;

    void upload(const CommandPtr& command);
    void download(const CommandPtr& command);
    void abort(const CommandPtr& command);

    std::size_t activeTransferCount() const { return activeTransfers_.size(); }

private:
    struct Transfer;

    void setUp();
    void stopEngine();
    // Sends a listed transfer's request.
    void start(const std::shared_ptr<Transfer>& transfer, HttpRequest request);
    void startSizeProbe(const std::shared_ptr<Transfer>& transfer);
    void completed(const std::shared_ptr<Transfer>& transfer, HttpCompletion&& completion);
    void finishDownload(const std::shared_ptr<Transfer>& transfer, std::unique_ptr<HttpBodySink> sink);
    // Main thread: the latest figures, unless they were sent already.
    void sendProgress(Transfer& transfer, bool closing = false);
    void sendFinal(const Transfer& transfer, LTNCommandStatus status, Value message) const;
    // Ends a running transfer's bookkeeping (after it was claimed).
    void release(Transfer& transfer);
    std::shared_ptr<HttpCookieStore> cookieStore();
    // Nothing for plain http without trust of all hosts.
    std::shared_ptr<const class TlsSettings> tlsFor(std::string_view url, bool trustAllHosts);

    std::unique_ptr<HttpEngine> engine_;
    std::shared_ptr<const TrustAnchors> anchors_;  // read at the first transfer that needs them
    HeaderList defaultHeaders_;
    std::shared_ptr<HttpCookieStore> cookies_;
    bool cookiesOpened_ = false;
    // Running transfers by the page's id (its JSON text), in the order they
    // started: an abort reaches the latest of an id, a reset all of them.
    // Main thread only.
    std::multimap<std::string, std::shared_ptr<Transfer>> activeTransfers_;
};

}  // namespace ltn
