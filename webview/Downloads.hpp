#pragma once
// Downloads the application's web view starts (download links, attachment
// responses, blob and data URLs): saved into the user's download folder
// under a name no file has yet, or where the user says when the
// "DownloadPrompt" preference asks for a save dialog; a desktop
// notification when one is done.
#include <memory>
#include <vector>

#include "platform/SignalScope.hpp"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitDownload WebKitDownload;
typedef struct _WebKitNetworkSession WebKitNetworkSession;

namespace ltn {

class DesktopNotifications;
class LTNPluginHost;

class Downloads {
public:
    Downloads(LTNPluginHost& host, WebKitWebView* view, DesktopNotifications& notifications);
    ~Downloads();
    Downloads(const Downloads&) = delete;
    Downloads& operator=(const Downloads&) = delete;

private:
    struct Transfer;
    void started(WebKitDownload* download);
    bool decideDestination(Transfer* transfer, const char* suggested);
    void finished(Transfer* transfer);
    void failed(Transfer* transfer, const char* message);
    void forget(Transfer* transfer);

    LTNPluginHost& host_;
    WebKitWebView* view_;
    WebKitNetworkSession* session_;
    DesktopNotifications& notifications_;
    bool prompt_;
    std::vector<std::unique_ptr<Transfer>> transfers_;
    SignalScope signals_;  // on the shared session, which outlives this
};

}  // namespace ltn
