#pragma once
// The system log: one line per message on standard error. Tests swap in a
// capturing sink to assert the exact texts.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Format.hpp"

namespace ltn {

class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(std::string_view line) = 0;
};

// How much reaches standard error (`lanthorn run -q` / `-v`); set once at
// start. Installed sinks (tests) receive every line whatever it says.
enum class LogVerbosity { Quiet, Normal, Verbose };
void setLogVerbosity(LogVerbosity verbosity);

// Writes `message` as one line: line breaks and other control characters
// are escaped so one message can never pose as several or steer a terminal.
// A line that starts with "ERROR" is an error (shown even when quiet).
void logLine(std::string_view message);
// Start-up details that say little on this platform: only when verbose.
void logDetail(std::string_view message);
// What the developer asked for (the page's console, the bridge trace):
// shown even when quiet.
void logAlways(std::string_view message);

template <typename... Args>
void logf(std::string_view format, const Args&... args) {
    logLine(fmt(format, args...));
}

// Installs a sink for the life of the object and restores the previous one.
class ScopedLogSink {
public:
    explicit ScopedLogSink(LogSink& sink);
    ~ScopedLogSink();
    ScopedLogSink(const ScopedLogSink&) = delete;
    ScopedLogSink& operator=(const ScopedLogSink&) = delete;

private:
    LogSink* previous_;
};

// Keeps every line; thread-safe.
class CapturingLogSink : public LogSink {
public:
    void write(std::string_view line) override;
    std::vector<std::string> lines() const;
    bool contains(std::string_view line) const;
    std::size_t count(std::string_view line) const;
    bool containsSubstring(std::string_view part) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Captures the log while alive (the usual form in tests).
class LogCapture : public CapturingLogSink {
public:
    LogCapture() : scope_(*this) {}

private:
    ScopedLogSink scope_;
};

}  // namespace ltn
