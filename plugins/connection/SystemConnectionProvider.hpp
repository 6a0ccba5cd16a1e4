#pragma once
// The network state of a Linux system. GIO's network monitor says whether
// the internet is reachable; NetworkManager whether the primary connection
// is cellular (PrimaryConnectionType "gsm" or "cdma"); ModemManager which
// technology the modem uses. Both services are optional: they are reached
// asynchronously on the system bus, never started on demand, and until they
// answer (or when there is no system bus) the monitor alone decides.
#include <gio/gio.h>

#include "ConnectionProvider.hpp"
#include "platform/GObjectPtr.hpp"
#include "platform/SignalScope.hpp"

namespace ltn {

class SystemConnectionProvider : public ConnectionProvider {
public:
    SystemConnectionProvider();
    ~SystemConnectionProvider() override;
    SystemConnectionProvider(const SystemConnectionProvider&) = delete;
    SystemConnectionProvider& operator=(const SystemConnectionProvider&) = delete;

    std::uint32_t flags() const override;
    RadioTechnology radioTechnology() const override;
    void start(ChangeHandler onChange) override;
    void stop() override;

private:
    bool primaryConnectionIsCellular() const;
    void connectServices(GDBusConnection* bus);
    void adoptNetworkManager(GObjectPtr<GDBusProxy> proxy);
    void adoptModemManager(GObjectPtr<GDBusObjectManager> manager);
    void changed() const;
    // Every change signal is connected swapped to this: only the provider counts.
    static void onSignal(SystemConnectionProvider* self);

    GObjectPtr<GCancellable> cancellable_;
    GNetworkMonitor* monitor_;  // the process-wide default, never freed
    GObjectPtr<GDBusProxy> networkManager_;
    GObjectPtr<GDBusObjectManager> modemManager_;
    SignalScope signals_;  // after the objects it holds handlers on
    ChangeHandler onChange_;
};

}  // namespace ltn
