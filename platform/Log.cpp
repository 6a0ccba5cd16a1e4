#include "Log.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "LogText.hpp"
#include "Utf8.hpp"

namespace ltn {
namespace {

class StandardErrorSink : public LogSink {
public:
    void write(std::string_view line) override {
        std::lock_guard lock(mutex_);
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }

private:
    std::mutex mutex_;
};

StandardErrorSink gStandardError;
std::atomic<LogSink*> gSink{&gStandardError};
std::atomic<LogVerbosity> gVerbosity{LogVerbosity::Normal};

// `level` is the least verbosity that shows the line.
void write(std::string_view message, LogVerbosity level) {
    LogSink* sink = gSink.load();
    if (sink == &gStandardError && level > gVerbosity.load(std::memory_order_relaxed)) return;
    // Messages carry page text: its control characters must not reach a
    // terminal as they are, nor split the line.
    std::string line;
    if (message.size() > kLogLineLimit) appendPrintable(line, cappedLogText(message, kLogLineLimit));
    else appendPrintable(line, message);
    sink->write(line);
}

}  // namespace

std::string cappedLogText(std::string_view text, std::size_t limit) {
    std::string capped(text.substr(0, utf8PrefixLength(text, limit)));
    if (capped.size() < text.size()) capped += fmt(" … (%@ more bytes)", text.size() - capped.size());
    return capped;
}

void setLogVerbosity(LogVerbosity verbosity) { gVerbosity = verbosity; }

void logLine(std::string_view message) {
    write(message, message.rfind("ERROR", 0) == 0 ? LogVerbosity::Quiet : LogVerbosity::Normal);
}

void logDetail(std::string_view message) { write(message, LogVerbosity::Verbose); }

void logAlways(std::string_view message) { write(message, LogVerbosity::Quiet); }

ScopedLogSink::ScopedLogSink(LogSink& sink) : previous_(gSink.exchange(&sink)) {}
ScopedLogSink::~ScopedLogSink() { gSink.store(previous_); }

void CapturingLogSink::write(std::string_view line) {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
}

std::vector<std::string> CapturingLogSink::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool CapturingLogSink::contains(std::string_view line) const { return count(line) > 0; }

std::size_t CapturingLogSink::count(std::string_view line) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count(lines_.begin(), lines_.end(), line));
}

bool CapturingLogSink::containsSubstring(std::string_view part) const {
    std::lock_guard lock(mutex_);
    return std::any_of(lines_.begin(), lines_.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

void CapturingLogSink::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

}  // namespace ltn
