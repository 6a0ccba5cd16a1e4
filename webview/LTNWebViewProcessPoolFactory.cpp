#include "LTNWebViewProcessPoolFactory.hpp"

#include <webkit/webkit.h>

#include "platform/AppPaths.hpp"

namespace ltn {

LTNWebViewProcessPoolFactory& LTNWebViewProcessPoolFactory::sharedFactory() {
    static LTNWebViewProcessPoolFactory factory;
    return factory;
}

WebKitNetworkSession* LTNWebViewProcessPoolFactory::sharedNetworkSession(const AppPaths& paths) {
    if (!session_) {
        const std::string data = (paths.library() / "WebKit").string();
        const std::string cache = (paths.caches() / "WebKit").string();
        // Lives for the rest of the process, like the page data it holds.
        session_ = webkit_network_session_new(data.c_str(), cache.c_str());
    }
    return session_;
}

}  // namespace ltn
