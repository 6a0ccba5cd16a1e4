#include "MediaOptions.hpp"

#include <glib.h>

#include <array>
#include <cstdlib>

#include "platform/Log.hpp"

namespace ltn {
namespace {

struct NamedColor {
    const char* name;  // lower case
    MediaColor color;
};

// The standard colours of the platform the page API comes from.
constexpr std::array<NamedColor, 15> kNamedColors{{
    {"black", {0, 0, 0, 1}},
    {"darkgray", {1.0 / 3, 1.0 / 3, 1.0 / 3, 1}},
    {"lightgray", {2.0 / 3, 2.0 / 3, 2.0 / 3, 1}},
    {"white", {1, 1, 1, 1}},
    {"gray", {0.5, 0.5, 0.5, 1}},
    {"red", {1, 0, 0, 1}},
    {"green", {0, 1, 0, 1}},
    {"blue", {0, 0, 1, 1}},
    {"cyan", {0, 1, 1, 1}},
    {"yellow", {1, 1, 0, 1}},
    {"magenta", {1, 0, 1, 1}},
    {"orange", {1, 0.5, 0, 1}},
    {"purple", {0.5, 0, 0.5, 1}},
    {"brown", {0.6, 0.4, 0.2, 1}},
    {"clear", {0, 0, 0, 0}},
}};

bool boolOption(const Value& options, const char* key, bool fallback) {
    auto it = options.find(key);
    if (it == options.end()) return fallback;
    if (it->is_boolean()) return it->get<bool>();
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
        return {((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0, 1};
    }
    const std::string name(text);
    for (const auto& named : kNamedColors)
        if (g_ascii_strcasecmp(named.name, name.c_str()) == 0) return named.color;
    return {};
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
