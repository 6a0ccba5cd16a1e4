#pragma once
// The preferences dictionary from config.xml. Names are case-insensitive:
// they are lower-cased on every store and look-up.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/NumberText.hpp"
#include "platform/Value.hpp"

namespace ltn {

class LTNSettings {
public:
    // The stored value or nothing; no log line.
    std::optional<Value> lanthornSettingForKey(std::string_view key) const;
    // The stored value when it is a string.
    std::optional<std::string> stringSettingForKey(std::string_view key) const;
    // "true"/"1" and "false"/"0" in any case, or numbers 1 and 0; anything
    // else gives the default. A missing value is logged.
    bool lanthornBoolSettingForKey(std::string_view key, bool defaultValue) const;
    // The value's leading decimal number in single precision, widened.
    double lanthornFloatSettingForKey(std::string_view key, double defaultValue) const;

    void setLanthornSetting(Value value, std::string_view key);
    void removeSetting(std::string_view key);

    const std::map<std::string, Value>& values() const { return values_; }
    bool empty() const { return values_.empty(); }

private:
    std::map<std::string, Value> values_;
};

// How long the launch view fades in or out: FadeSplashScreenDuration in
// milliseconds, never under 250 so the fade shows.
inline constexpr double kMinimumLaunchFadeMs = 250;
double launchFadeMilliseconds(const LTNSettings& settings);

// Unicode lower-casing, as preference and service names are compared.
std::string lowercased(std::string_view text);

}  // namespace ltn
