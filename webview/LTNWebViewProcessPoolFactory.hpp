#pragma once
// One network session per process (cookies, storage, caches), shared by every
// web view the host builds. Each engine keeps its own web context, so the
// application's scheme is never visible to other views.
#include <filesystem>

typedef struct _WebKitNetworkSession WebKitNetworkSession;

namespace ltn {

class AppPaths;

class LTNWebViewProcessPoolFactory {
public:
    static LTNWebViewProcessPoolFactory& sharedFactory();
    // Created on first use with its folders under the application's data.
    WebKitNetworkSession* sharedNetworkSession(const AppPaths& paths);

private:
    WebKitNetworkSession* session_ = nullptr;
};

}  // namespace ltn
