#pragma once
// How much outside text (a page's message, a script, a server's answer) a
// log line carries: a line is for reading, and megabytes would hold the
// thread that writes them.
#include <cstddef>
#include <string>
#include <string_view>

namespace ltn {

inline constexpr std::size_t kLogTextLimit = 64 * 1024;
// A whole line may hold that much outside text plus the words around it;
// the log cuts longer ones.
inline constexpr std::size_t kLogLineLimit = kLogTextLimit + 1024;

// `text` cut at `limit` bytes (never inside a UTF-8 character) and ended with
// " … (N more bytes)" when it was longer.
std::string cappedLogText(std::string_view text, std::size_t limit = kLogTextLimit);

}  // namespace ltn
