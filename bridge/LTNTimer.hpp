#pragma once
// Named start-up timers; each stop logs the elapsed milliseconds. Main thread only.
#include <map>
#include <string>
#include <string_view>

namespace ltn {

struct LTNTimerItem {
    std::string name;  // as passed in
    double started = 0;
    double ended = 0;
};

class LTNTimer {
public:
    static LTNTimer& sharedInstance();
    static void start(std::string_view name) { sharedInstance().add(name); }
    static void stop(std::string_view name) { sharedInstance().remove(name); }
    static void clearAll() { sharedInstance().removeAll(); }

    void add(std::string_view name);
    void remove(std::string_view name);
    void removeAll() { items_.clear(); }

private:
    std::map<std::string, LTNTimerItem> items_;  // keyed by lower-cased name
};

}  // namespace ltn
