/*
 * Reads the loose options of a play command into a PlayOptions and decides what the end of
 * playback means for the screen and the command. PlayOptions::parse starts from the struct's
 * defaults and overwrites them key by key through two typed readers, so a value of the wrong type
 * costs only its own option. Colours and image scales arrive as text and are converted on the way.
 * decideEnd keeps no state and works from its arguments alone.
 */
#include "MediaOptions.hpp"

#include <cstdlib>

#include "platform/Log.hpp"

namespace ltn {
namespace {

bool boolOption(const Value& options, const char* key, bool fallback) {
    auto it = options.find(key);
    if (it == options.end()) return fallback;
    if (it->is_boolean()) return it->get<bool>();
    // Zero is false and other numbers are true, so 0.5 turns an option on; text such as "false"
    // takes the fallback.
    if (it->is_number()) return it->get<double>() != 0;
    return fallback;
}

std::optional<std::string> stringOption(const Value& options, const char* key) {
    auto it = options.find(key);
    if (it == options.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

MediaColor colorFromString(std::string_view text) {
    if (!text.empty() && text.front() == '#') {
        const std::string digits(text.substr(1));
        const unsigned long value = std::strtoul(digits.c_str(), nullptr, 16);
        // "#FF8000" splits into 255, 128 and 0, giving 1.0, about 0.502 and 0.0, with full
        // opacity.
        return {((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0, 1};
    }
    return standardColorNamed(text, true).value_or(MediaColor{});
}

ImageScale imageScaleFromString(std::string_view text) {
    if (text == "stretch") return ImageScale::Stretch;
    if (text == "fit") return ImageScale::Fit;
    if (text == "aspectStretch") return ImageScale::AspectStretch;
    return ImageScale::Center;
}

PlayOptions PlayOptions::parse(const Value& options, MediaKind kind) {
    PlayOptions parsed;
    if (!options.is_object()) return parsed;
    if (auto orientation = stringOption(options, "orientation")) parsed.orientation = *orientation;
    parsed.shouldAutoClose = boolOption(options, "shouldAutoClose", true);
    parsed.initFullscreen = boolOption(options, "initFullscreen", true);
    parsed.controls = boolOption(options, "controls", true);
    const auto color = stringOption(options, "bgColor");
    if (color) parsed.background = colorFromString(*color);
    // For video the image stays unset and the scale stays Center, whatever the options hold.
    if (kind == MediaKind::Audio) {
        parsed.backgroundImage = stringOption(options, "bgImage");
        if (parsed.backgroundImage) {
            const auto scale = stringOption(options, "bgImageScale");
            if (!scale) logLine("imagescaletype was NIL");
            parsed.imageScale = imageScaleFromString(scale.value_or("center"));
        }
        if (color) logLine("Found option for bgColor");
    }
    return parsed;
}

EndDecision decideEnd(const PlaybackEnd& end, bool shouldAutoClose) {
    if (end.failed)
        return {true, LTNPluginResult::messageAsString(LTNCommandStatus::Error,
                                                       end.message.empty() ? kUnknownError : end.message)};
    if (shouldAutoClose) return {true, LTNPluginResult::messageAsBool(LTNCommandStatus::Ok, true)};
    return {};
}

}  // namespace ltn
