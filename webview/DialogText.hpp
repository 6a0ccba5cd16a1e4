#pragma once
// Texts a dialog shows come from pages and application folders: laying out
// megabytes of them would hold the main thread for seconds. They are cut to
// a readable length first, ending with "…".
#include <cstddef>
#include <string>
#include <string_view>

namespace ltn {

inline constexpr std::size_t kDialogTextBytes = 2000;
inline constexpr std::size_t kDialogTextLines = 40;
inline constexpr std::size_t kDialogTitleBytes = 200;

// `text` when it is within both limits; else its start (never cut inside a
// UTF-8 character) followed by "…".
std::string dialogText(std::string_view text, std::size_t maxBytes = kDialogTextBytes,
                       std::size_t maxLines = kDialogTextLines);

}  // namespace ltn
