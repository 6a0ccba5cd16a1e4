/*
 * Opens URLs through GIO and logs failures. Calls go through one atomic pointer, which
 * ScopedSystemOpener swaps for another opener and later puts back.
 */
#include "SystemOpener.hpp"

#include <gio/gio.h>

#include <atomic>
#include <memory>

#include "Log.hpp"

namespace ltn {
namespace {

struct ErrorDeleter {
    void operator()(GError* e) const { g_error_free(e); }
};

class GioSystemOpener : public SystemOpener {
public:
    void openURL(const std::string& url) override {
        GError* raw = nullptr;
        if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw)) return;
        // On failure GLib leaves an error the caller must free, and this takes it over.
        std::unique_ptr<GError, ErrorDeleter> error(raw);
        logf("ERROR Failed to open url='%@' in the system: %@", url, error ? error->message : "unknown error");
    }
};

GioSystemOpener gGio;
std::atomic<SystemOpener*> gOpener{&gGio};

}  // namespace

SystemOpener& SystemOpener::instance() { return *gOpener.load(); }

// The opener is not owned and must outlive this object. Nested scopes must end in reverse order,
// or an outdated pointer is put back.
ScopedSystemOpener::ScopedSystemOpener(SystemOpener& opener) : previous_(gOpener.exchange(&opener)) {}
ScopedSystemOpener::~ScopedSystemOpener() { gOpener.store(previous_); }

}  // namespace ltn
