#pragma once
// Removes website data of a network session before a page loads, so the
// page never sees what the caller asked to remove and a late removal never
// wipes what the new page stored.
#include <functional>

typedef struct _GCancellable GCancellable;
typedef struct _WebKitNetworkSession WebKitNetworkSession;

namespace ltn {

struct WebsiteDataToClear {
    bool allData = false;         // every kind of website data
    bool cookies = false;         // every cookie
    bool sessionCookies = false;  // cookies without an expiry date
    bool any() const { return allData || cookies || sessionCookies; }
};

// Runs `done` on the main thread once every removal has finished (at once,
// in a later turn, when there is nothing to remove). A cancelled removal
// never runs `done`.
void clearWebsiteData(WebKitNetworkSession* session, WebsiteDataToClear what, GCancellable* cancellable,
                      std::function<void()> done);

}  // namespace ltn
