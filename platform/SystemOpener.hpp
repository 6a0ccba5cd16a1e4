#pragma once
// Hands a URL to the desktop's default handler for its scheme (the browser,
// the mail program, the dialler). Tests install a recording opener.
#include <string>

namespace ltn {

class SystemOpener {
public:
    virtual ~SystemOpener() = default;
    // Fire and forget: failures are logged, never reported back.
    virtual void openURL(const std::string& url) = 0;

    // The process-wide opener (GIO's default handlers unless replaced).
    static SystemOpener& instance();
    static void open(const std::string& url) { instance().openURL(url); }
};

// Installs an opener for the life of the object (tests).
class ScopedSystemOpener {
public:
    explicit ScopedSystemOpener(SystemOpener& opener);
    ~ScopedSystemOpener();
    ScopedSystemOpener(const ScopedSystemOpener&) = delete;
    ScopedSystemOpener& operator=(const ScopedSystemOpener&) = delete;

private:
    SystemOpener* previous_;
};

}  // namespace ltn
