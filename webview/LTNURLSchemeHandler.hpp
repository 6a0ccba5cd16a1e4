#pragma once
// Answers requests of the application's scheme from the web folder (or a
// plugin that takes them over), streaming files from disk and honouring
// byte ranges so media can seek.

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace ltn {

class LTNPluginHost;

class LTNURLSchemeHandler {
public:
    explicit LTNURLSchemeHandler(LTNPluginHost& host);
    ~LTNURLSchemeHandler();

    void startURLSchemeTask(WebKitURISchemeRequest* request);

private:
    void serveFile(WebKitURISchemeRequest* request);
    LTNPluginHost& host_;
};

}  // namespace ltn
