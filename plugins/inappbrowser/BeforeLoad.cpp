/*
 * Turns one navigation, the beforeload mode and the waiting flag into a decision that the caller
 * carries out; it keeps no state of its own.
 */
#include "BeforeLoad.hpp"

#include "platform/Url.hpp"

namespace ltn {

BeforeLoadDecision decideBeforeLoad(const std::string& mode, const BrowserNavigation& navigation,
                                    bool waitForBeforeload) {
    BeforeLoadDecision d;
    d.nextWaitForBeforeload = waitForBeforeload;
    bool useBeforeload = false;
    if (mode == "post") {
        d.sendPostError = navigation.topLevel;
    } else {
        useBeforeload = navigation.topLevel && (mode == "yes" || (mode == "get" && navigation.method == "GET"));
    }
    if (useBeforeload && waitForBeforeload) {
        d.sendBeforeload = true;
        return d;
    }
    const std::string scheme = urlScheme(navigation.url);
    if (scheme == "itms-appss" || scheme == "itms-apps") {
        d.openInSystem = true;
        return d;
    }
    // Passing a navigation arms the next: mode "yes" with waitForBeforeload false lets this one
    // load and returns true for the following one.
    if (useBeforeload) d.nextWaitForBeforeload = true;
    if (navigation.newWindow) d.loadInPlace = true;
    else d.allow = true;
    return d;
}

}  // namespace ltn
