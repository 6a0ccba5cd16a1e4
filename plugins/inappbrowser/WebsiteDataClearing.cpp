/*
 * Removes the chosen kinds of website data one after another and then runs the caller's function.
 * step() picks the next kind, clears its flag and starts an asynchronous removal, whose completion
 * calls step() again until no flag is left. A single Clearing carries the whole state and is
 * handed from call to callback, so whoever holds it decides whether the chain goes on. A failed
 * removal does not stop the chain, while a cancelled one drops the state without running the
 * function.
 */
#include "WebsiteDataClearing.hpp"

#include <webkit/webkit.h>

#include <memory>

#include "platform/GObjectPtr.hpp"
#include "platform/Log.hpp"
#include "platform/MainLoop.hpp"

namespace ltn {
namespace {

// Holds its own references to the session and the cancellable, so both last until the final
// callback. The flags in what are the work still to do, and pendingDeletions counts only during
// the session cookie step.
struct Clearing {
    GObjectPtr<WebKitNetworkSession> session;
    WebsiteDataToClear what;
    GObjectPtr<GCancellable> cancellable;
    std::function<void()> done;
    int pendingDeletions = 0;
};

bool cancelled(const Clearing& c) { return c.cancellable && g_cancellable_is_cancelled(c.cancellable.get()); }

void step(std::unique_ptr<Clearing> c);

void clearKind(std::unique_ptr<Clearing> c, WebKitWebsiteDataTypes types, const char* doneLine) {
    WebKitWebsiteDataManager* manager = webkit_network_session_get_website_data_manager(c->session.get());
    struct Call {
        std::unique_ptr<Clearing> clearing;
        const char* doneLine;
    };
    // Read before the call below, because c is moved into the Call among the same arguments and
    // their evaluation order is not fixed.
    GCancellable* cancellable = c->cancellable.get();
    // A time span of 0 removes the data whatever its age.
    webkit_website_data_manager_clear(
        manager, types, 0, cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes back the Call released to the C callback, so it is freed on every path.
            std::unique_ptr<Call> call(static_cast<Call*>(data));
            GError* error = nullptr;
            webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error);
            GErrorPtr guard(error);
            if (error) logf("Could not remove website data: %@", error->message);
            else if (call->doneLine) logLine(call->doneLine);
            step(std::move(call->clearing));
        },
        new Call{std::move(c), doneLine});
}

void clearSessionCookies(std::unique_ptr<Clearing> c) {
    WebKitCookieManager* cookies = webkit_network_session_get_cookie_manager(c->session.get());
    GCancellable* cancellable = c->cancellable.get();
    webkit_cookie_manager_get_all_cookies(
        cookies, cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Shared from here on, since several deletions can be under way at once and each needs
            // the state.
            std::shared_ptr<Clearing> clearing(static_cast<Clearing*>(data));
            GError* error = nullptr;
            GList* all = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
            GErrorPtr guard(error);
            if (error) logf("Could not read the cookies: %@", error->message);
            // Each deletion holds the clearing; the last one to finish goes on.
            struct Deletion {
                std::shared_ptr<Clearing> clearing;
            };
            auto finishOne = [](std::shared_ptr<Clearing>& held) {
                if (--held->pendingDeletions > 0) return;
                step(std::make_unique<Clearing>(std::move(*held)));
            };
            // Starts at 1 for the loop itself, so the count cannot reach 0 while deletions are
            // still being started. With two session cookies it rises to 3, finishOne() below makes
            // it 2, and the second deletion to finish makes it 0 and goes on. With no such cookie,
            // or after a failed read, finishOne() goes on directly.
            clearing->pendingDeletions = 1;
            for (GList* l = all; l; l = l->next) {
                auto* cookie = static_cast<SoupCookie*>(l->data);
                // A cookie with an expiry date is not a session cookie and stays.
                if (soup_cookie_get_expires(cookie)) continue;
                ++clearing->pendingDeletions;
                webkit_cookie_manager_delete_cookie(
                    WEBKIT_COOKIE_MANAGER(source), cookie, clearing->cancellable.get(),
                    [](GObject* manager, GAsyncResult* r, gpointer d) {
                        std::unique_ptr<Deletion> deletion(static_cast<Deletion*>(d));
                        // The result is ignored: a cookie that could not be deleted still counts
                        // as finished, or the chain would wait for it forever.
                        webkit_cookie_manager_delete_cookie_finish(WEBKIT_COOKIE_MANAGER(manager), r, nullptr);
                        auto& held = deletion->clearing;
                        if (--held->pendingDeletions > 0) return;
                        // The count is 0, so no other deletion needs the state and it can move
                        // back into a single owner for step().
                        step(std::make_unique<Clearing>(std::move(*held)));
                    },
                    new Deletion{clearing});
            }
            g_list_free_full(all, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
            finishOne(clearing);
        },
        c.release());
}

// The cancellable is checked before each kind and before done. Each flag is cleared before its
// removal starts, or the next step() would choose the same kind again. With allData and
// sessionCookies both set, everything is removed first, then the cookie pass runs, then done.
void step(std::unique_ptr<Clearing> c) {
    if (cancelled(*c)) return;
    if (c->what.allData) {
        c->what.allData = false;
        clearKind(std::move(c), WEBKIT_WEBSITE_DATA_ALL, "Removed all WKWebView data");
    } else if (c->what.cookies) {
        c->what.cookies = false;
        clearKind(std::move(c), WEBKIT_WEBSITE_DATA_COOKIES, nullptr);
    } else if (c->what.sessionCookies) {
        c->what.sessionCookies = false;
        clearSessionCookies(std::move(c));
    } else if (c->done) {
        c->done();
    }
}

}  // namespace

void clearWebsiteData(WebKitNetworkSession* session, WebsiteDataToClear what, GCancellable* cancellable,
                      std::function<void()> done) {
    auto c = std::make_unique<Clearing>();
    c->session = GObjectPtr<WebKitNetworkSession>::retain(session);
    c->what = what;
    if (cancellable) c->cancellable = GObjectPtr<GCancellable>::retain(cancellable);
    c->done = std::move(done);
    if (!what.any() || !session) {
        // Going straight to step() with no flag set would run done before this function returned.
        // Posting it keeps done in a later turn, and a cancel made in between still counts.
        MainLoop::post([c = std::shared_ptr<Clearing>(std::move(c))] {
            if (!cancelled(*c) && c->done) c->done();
        });
        return;
    }
    step(std::move(c));
}

}  // namespace ltn
