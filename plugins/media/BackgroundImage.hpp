#pragma once
// The audio screen's background image bytes, fetched off the main thread:
// "http(s)" with a time-out, "data:" URLs, "www/…" in the web folder,
// file:// URLs and paths inside the file roots. A slow server never holds
// up the window; the image appears when it arrives.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "MediaLocation.hpp"

typedef struct _GBytes GBytes;

namespace ltn {

inline constexpr long kBackgroundImageTimeoutSeconds = 15;

using ImageBytes = std::shared_ptr<GBytes>;

// Starts loading; `done` runs on the main thread with the bytes, or null
// when there are none.
void loadBackgroundImage(const std::string& source, const MediaRoots& roots, std::function<void(ImageBytes)> done);

// The bytes of a "data:" URL (Base64 or percent-encoded); nothing when malformed.
std::optional<std::string> dataURLBytes(std::string_view url);

}  // namespace ltn
