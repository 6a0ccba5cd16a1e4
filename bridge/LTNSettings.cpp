/*
 * Holds the preference values and reads them as strings, booleans or numbers. Stores, look-ups and
 * removals all pass the key through lowercased, so a change there affects them together. The
 * boolean and number readers take a default for a missing key, while the other two return nothing.
 */
#include "LTNSettings.hpp"

#include <glib.h>

#include <algorithm>

#include "LTNMessages.hpp"
#include "platform/Log.hpp"

namespace ltn {

std::string lowercased(std::string_view text) {
    bool ascii = true;
    for (unsigned char c : text) ascii = ascii && c < 0x80;
    // Text that is not valid UTF-8 shares the ASCII path, because g_utf8_strdown needs valid
    // input; there A to Z change and other bytes stay as they are.
    if (ascii || !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    gchar* lower = g_utf8_strdown(text.data(), static_cast<gssize>(text.size()));
    std::string out(lower);
    g_free(lower);
    return out;
}

std::optional<Value> LTNSettings::lanthornSettingForKey(std::string_view key) const {
    if (auto it = values_.find(lowercased(key)); it != values_.end()) return it->second;
    return std::nullopt;
}

std::optional<std::string> LTNSettings::stringSettingForKey(std::string_view key) const {
    if (auto it = values_.find(lowercased(key)); it != values_.end() && it->second.is_string())
        return it->second.get<std::string>();
    return std::nullopt;
}

bool LTNSettings::lanthornBoolSettingForKey(std::string_view key, bool defaultValue) const {
    auto it = values_.find(lowercased(key));
    if (it == values_.end()) {
        logDetail(fmt(msg::kPreferenceNotDefined, key, defaultValue ? "TRUE" : "FALSE"));
        return defaultValue;
    }
    const Value& v = it->second;
    if (v.is_string()) {
        const std::string s = lowercased(v.get<std::string>());
        if (s == "true" || s == "1") return true;
        if (s == "false" || s == "0") return false;
        // A string such as "yes" ends here with the default.
        return defaultValue;
    }
    if (v.is_number() || v.is_boolean()) {
        const double d = doubleValue(v);
        if (d == 1) return true;
        if (d == 0) return false;
    }
    return defaultValue;
}

double LTNSettings::lanthornFloatSettingForKey(std::string_view key, double defaultValue) const {
    auto it = values_.find(lowercased(key));
    if (it == values_.end()) return defaultValue;
    // The narrowing shows in the result: 0.1 comes back as about 0.100000001.
    return static_cast<double>(static_cast<float>(doubleValue(it->second)));
}

void LTNSettings::setLanthornSetting(Value value, std::string_view key) { values_[lowercased(key)] = std::move(value); }

void LTNSettings::removeSetting(std::string_view key) { values_.erase(lowercased(key)); }

double launchFadeMilliseconds(const LTNSettings& settings) {
    // A missing value or 100 gives 250, while 1000 stays 1000.
    return std::max(settings.lanthornFloatSettingForKey("FadeSplashScreenDuration", kMinimumLaunchFadeMs),
                    kMinimumLaunchFadeMs);
}

}  // namespace ltn
