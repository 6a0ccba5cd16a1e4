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

    void connect(gpointer instance, const char* signal, GCallback callback, gpointer data) {
        const gulong id = g_signal_connect(instance, signal, callback, data);
        connections_.push_back({G_OBJECT(g_object_ref(instance)), id});
    }
    void disconnectAll() {
        for (auto& c : connections_) {
            g_signal_handler_disconnect(c.instance, c.id);
            g_object_unref(c.instance);
        }
        connections_.clear();
    }

private:
    struct Connection {
        GObject* instance;
        gulong id;
    };
    std::vector<Connection> connections_;
};

}  // namespace ltn
