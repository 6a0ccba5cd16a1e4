#pragma once
// Signal connections a C++ object makes on GObjects it does not own outright:
// all disconnected when the scope goes, so no callback reaches a destroyed
// object. The scope keeps a reference on each instance until then.
#include <glib-object.h>

#include <vector>

namespace ltn {

// A captureless lambda (written with a leading +) as a signal handler.
template <typename F>
GCallback asCallback(F* function) {
    return reinterpret_cast<GCallback>(function);
}

class SignalScope {
public:
    SignalScope() = default;
    SignalScope(const SignalScope&) = delete;
    SignalScope& operator=(const SignalScope&) = delete;
    ~SignalScope() { disconnectAll(); }

    // `flags` as for g_signal_connect_data (G_CONNECT_SWAPPED, G_CONNECT_AFTER).
    void connect(gpointer instance, const char* signal, GCallback callback, gpointer data,
                 GConnectFlags flags = GConnectFlags(0)) {
        const gulong id = g_signal_connect_data(instance, signal, callback, data, nullptr, flags);
        connections_.push_back({G_OBJECT(g_object_ref(instance)), id});
    }
    // Only the connections made on `instance`, for one that leaves early.
    void disconnect(gpointer instance) {
        std::erase_if(connections_, [instance](const Connection& c) {
            if (c.instance != instance) return false;
            release(c);
            return true;
        });
    }
    void disconnectAll() {
        for (const auto& c : connections_) release(c);
        connections_.clear();
    }

private:
    struct Connection {
        GObject* instance;
        gulong id;
    };
    static void release(const Connection& c) {
        g_signal_handler_disconnect(c.instance, c.id);
        g_object_unref(c.instance);
    }
    std::vector<Connection> connections_;
};

}  // namespace ltn
