#pragma once
// Answers a page's permission requests (WebKit's "permission-request") as
// the application's configuration says, asking the user with a dialog over
// the window for kinds set to "prompt" and remembering the answer in the
// host store. Every request is answered: a request still open when this
// goes is denied.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PermissionPolicy.hpp"
#include "platform/SignalScope.hpp"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitPermissionRequest WebKitPermissionRequest;
typedef struct _WebKitPermissionStateQuery WebKitPermissionStateQuery;

namespace ltn {

class LTNPluginHost;
class UserDefaults;

class PermissionRequests {
public:
    // `appOrigin` ("app://localhost") is the origin notifications are
    // granted to before a page asks; empty for pages loaded from files.
    PermissionRequests(LTNPluginHost& host, WebKitWebView* view, WebKitWebContext* context, std::string appOrigin);
    ~PermissionRequests();
    PermissionRequests(const PermissionRequests&) = delete;
    PermissionRequests& operator=(const PermissionRequests&) = delete;

    std::optional<bool> remembered(PermissionKind kind) const;

private:
    struct Prompt;
    bool handle(WebKitPermissionRequest* request);
    // The Permissions API's query() answers what a request would meet.
    bool answerQuery(WebKitPermissionStateQuery* query);
    void ask(WebKitPermissionRequest* request, std::vector<PermissionKind> kinds);
    void answered(Prompt* prompt, std::optional<bool> allow);
    void initializeNotificationPermissions(WebKitWebContext* context);

    LTNPluginHost& host_;
    WebKitWebView* view_;  // the engine's; outlives this
    WebKitWebContext* context_;
    std::string appOrigin_;
    std::unique_ptr<UserDefaults> store_;
    std::vector<std::unique_ptr<Prompt>> prompts_;
    SignalScope signals_;  // on the view and the context
};

}  // namespace ltn
