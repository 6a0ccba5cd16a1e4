#pragma once
// Answers requests of the application's scheme from the web folder (or a
// plugin that takes them over), streaming files from disk and honouring
// byte ranges so media can seek.

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace ltn {

class LTNViewController;
struct AssetRoots;

class LTNURLSchemeHandler {
public:
    explicit LTNURLSchemeHandler(LTNViewController& viewController);
    ~LTNURLSchemeHandler();

    void startURLSchemeTask(WebKitURISchemeRequest* request);
    AssetRoots roots() const;

private:
    void serveFile(WebKitURISchemeRequest* request);
    LTNViewController& viewController_;
};

}  // namespace ltn
