#pragma once
// What the browser does with one navigation: hold it for the page's
// beforeload answer, hand it to the system, or let it load. Only top-level
// navigations are ever held; frames inside a page load as they come.
#include <string>

namespace ltn {

struct BrowserNavigation {
    std::string url;
    std::string method = "GET";
    bool topLevel = true;
    bool newWindow = false;  // a link or script that asked for another window
};

struct BeforeLoadDecision {
    bool sendBeforeload = false;  // the "beforeload" event; the navigation is cancelled
    bool sendPostError = false;   // beforeload=post: the "doesn't yet support POST" loaderror
    bool openInSystem = false;    // an app-store link: the system opens it; cancelled here
    bool allow = false;
    bool loadInPlace = false;     // a new-window request loads in this view instead
    bool nextWaitForBeforeload = false;
};

BeforeLoadDecision decideBeforeLoad(const std::string& mode, const BrowserNavigation& navigation,
                                    bool waitForBeforeload);

}  // namespace ltn
