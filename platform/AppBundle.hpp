#pragma once
// The application folder: config.xml, www/ and an optional Info.plist.
// Resource look-ups never leave the folder.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Value.hpp"

namespace ltn {

class AppBundle {
public:
    explicit AppBundle(std::filesystem::path root);

    const std::filesystem::path& root() const { return root_; }

    // The file `name` in `subdirectory` of the bundle, when it exists and
    // lies inside the bundle.
    std::optional<std::filesystem::path> pathForResource(std::string_view name, std::string_view subdirectory = {}) const;

    // Bundle keys: those of Info.plist when present, over CFBundleIdentifier,
    // CFBundleShortVersionString, CFBundleVersion and CFBundleDisplayName /
    // CFBundleName from config.xml's widget element.
    const Value& infoDictionary() const { return info_; }
    std::string infoString(const std::string& key, const std::string& fallback = {}) const;

    // A safe identifier for per-application folders and the desktop
    // application id (CFBundleIdentifier when usable).
    std::string identifier() const;
    std::string displayName() const;

    static constexpr const char* kDefaultIdentifier = "org.lanthorn.app";

private:
    std::filesystem::path root_;
    Value info_;
};

// Reads an XML property list into a Value (dictionaries, arrays, strings,
// numbers, booleans, data as bytes, dates as text); nothing on failure.
std::optional<Value> readPropertyList(const std::filesystem::path& file);

}  // namespace ltn
