#pragma once
// `lanthorn bundle APP --deb OUT.deb`: a Debian package of one application
// that installs and starts on a machine without Lanthorn. It holds this host
// binary (the page scripts are inside it), the application folder under
// /usr/share/<package>, a launcher in /usr/bin, a desktop entry with the
// application's icon and URL schemes, and Depends on the libraries the host
// links.
#include <filesystem>
#include <string>
#include <vector>

namespace ltn {

struct DebianPackageFacts {
    std::string package;      // Debian package name, from the application id
    std::string version;      // a Debian version from the application's
    std::string name;         // shown in menus
    std::string applicationId;
    std::vector<std::string> urlSchemes;  // Info.plist CFBundleURLTypes
    std::filesystem::path icon;           // config.xml <icon src>, .png or .svg; empty: the host's
    std::string maintainer;               // "Name <email>" from config.xml <author>
};

// What the package says about the application folder; empty package on error.
DebianPackageFacts debianPackageFacts(const std::filesystem::path& appDir);

// A Debian package name for an application id ("org.Example.My_App" →
// "org.example.my-app"); empty when nothing usable is left.
std::string debianPackageName(const std::string& applicationId);
// A version dpkg accepts: the application's when it is one, else "0.0.0".
std::string debianVersion(const std::string& version);

// The desktop entry installed with the package.
std::string debianDesktopEntry(const DebianPackageFacts& facts);

// Builds the package with dpkg-deb; `host` is the binary to ship. The error
// text, or empty.
std::string bundleDebianPackage(const std::filesystem::path& appDir, const std::filesystem::path& out,
                                const std::filesystem::path& host);

}  // namespace ltn
