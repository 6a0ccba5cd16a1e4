/*
 * Prefixes a link starting with "www" before looking up its scheme, so such a link still needs
 * "http" in the set to get out.
 */
#include "LinkPolicy.hpp"

#include "platform/Log.hpp"
#include "platform/Url.hpp"

namespace ltn {

std::optional<std::string> LinkPolicy::externalURL(const std::string& url) const {
    std::string target = url;
    if (target.rfind("www", 0) == 0) target = "http://" + target;
    const std::string scheme = urlScheme(target);
    if (scheme.empty() || !schemes_.count(scheme)) {
        logf("[pdfviewer] link not opened: %@", target);
        return std::nullopt;
    }
    return target;
}

}  // namespace ltn
