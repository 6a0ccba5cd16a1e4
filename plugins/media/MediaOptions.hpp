#pragma once
// What a play command asks for, and what the end of playback answers. No
// toolkit types here: the screen turns these into widgets.
#include <optional>
#include <string>
#include <string_view>

#include "bridge/LTNPluginResult.hpp"
#include "platform/StandardColors.hpp"
#include "platform/Value.hpp"

namespace ltn {

enum class MediaKind { Video, Audio };

// How the audio screen's background image fills it: "stretch", "fit",
// "aspectStretch", anything else centred at its own size.
enum class ImageScale { Stretch, Fit, AspectStretch, Center };

using MediaColor = RgbaColor;

struct PlayOptions {
    std::string orientation = "default";
    bool shouldAutoClose = true;
    bool initFullscreen = true;
    bool controls = true;
    MediaColor background;                      // black unless "bgColor"
    std::optional<std::string> backgroundImage;  // audio only
    ImageScale imageScale = ImageScale::Center;

    // Missing keys, values of the wrong type and options that are not a
    // dictionary take the defaults.
    static PlayOptions parse(const Value& options, MediaKind kind);
};

// "#RRGGBB" (the hexadecimal number after "#"), or a colour name in any
// letter case ("red", "darkGray", "clear"...); black for anything else.
MediaColor colorFromString(std::string_view text);
ImageScale imageScaleFromString(std::string_view text);

// How playback stopped: at its end, or failing with the player's text
// (empty when it gave none).
struct PlaybackEnd {
    bool failed = false;
    std::string message;
};

inline constexpr const char* kUnknownError = "Unknown error.";

// A failure always closes and answers Error(text); the end closes and
// answers Ok(true) only with auto-close, and otherwise changes nothing.
struct EndDecision {
    bool close = false;
    std::optional<LTNPluginResult> result;
};
EndDecision decideEnd(const PlaybackEnd& end, bool shouldAutoClose);

}  // namespace ltn
