/*
 * Builds a Debian package that holds a web application together with a copy of the host.
 * debianPackageFacts gathers names, version, maintainer and icon from the application folder;
 * bundleDebianPackage lays out the installed tree in a temporary folder, fills it, and has
 * dpkg-deb pack it. The order matters: permissions are evened out after the files are in place,
 * and the control file comes last because it states the size of the tree. External tools run
 * through runCommand, and problems come back as text, with an empty string for success.
 */
#include "DebianBundle.hpp"

#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "LanthornIcon.hpp"
#include "platform/AppBundle.hpp"
#include "platform/BundleFacts.hpp"
#include "platform/Utf8.hpp"
#include "platform/XmlEventParser.hpp"

namespace ltn {
namespace fs = std::filesystem;

namespace {

// Libraries the host loads at run time rather than links: TLS for WebKit and
// GIO, and what media, MIME types and mail hand-over use when present.
constexpr const char* kAlsoDepends = "glib-networking";
// These go into Recommends rather than Depends, so the package can be installed without them.
constexpr const char* kRecommends =
    "shared-mime-info, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, xdg-utils";

// The parts of config.xml the package needs beyond the bundle keys.
class PackagingConfigReader : public XmlParserDelegate {
public:
    // Icons are collected in document order, which debianPackageFacts relies on when it takes the
    // first usable one.
    void didStartElement(const std::string& name, const XmlAttributes& attributes) override {
        if (name == "icon") {
            auto src = attributes.find("src");
            if (src != attributes.end()) icons.push_back(src->second);
        } else if (name == "author") {
            // Marks that text now belongs to the author element; didEndElement clears it, so text
            // elsewhere is ignored.
            inAuthor_ = true;
            auto email = attributes.find("email");
            if (email != attributes.end()) authorEmail = email->second;
        }
    }
    void didEndElement(const std::string& name) override {
        if (name == "author") inAuthor_ = false;
    }
    void foundCharacters(std::string_view text) override {
        // Appended rather than assigned, so text that arrives in several pieces is joined.
        if (inAuthor_) author.append(text);
    }

    std::vector<std::string> icons;
    std::string author, authorEmail;

private:
    bool inAuthor_ = false;
};

// One line of a control file or desktop entry: no control characters (a
// newline would start a field of its own), trimmed.
std::string oneLine(std::string_view text) {
    std::string out;
    // The cast keeps bytes from 0x80 up out of the control range, so UTF-8 text survives. A
    // newline becomes a space: "My\nApp" gives "My App".
    for (char c : text) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c;
    const auto first = out.find_first_not_of(' ');
    // Blank text comes back empty, which lets callers test empty() and choose a default.
    if (first == std::string::npos) return {};
    return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

// ran tells whether the program could be started at all. status is 0 for success and 1 for any
// other ending, not the program's own exit code, and stays -1 when it never ran.
struct CommandOutput {
    bool ran = false;
    int status = -1;
    std::string out, err;
};

// Runs argv[0] from PATH with the arguments as given (no shell).
CommandOutput runCommand(const std::vector<std::string>& argv) {
    // The pointers borrow from argv, which outlives the call because the spawn waits for the
    // program to end. The const_cast is there for GLib's non-const parameter type.
    std::vector<gchar*> args;
    for (const auto& a : argv) args.push_back(const_cast<gchar*>(a.c_str()));
    // GLib finds the end of the list by this null.
    args.push_back(nullptr);
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint wait = 0;
    CommandOutput result;
    result.ran = g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err,
                              &wait, nullptr);
    if (out) result.out = out;
    if (err) result.err = err;
    g_free(out);
    g_free(err);
    // The raw wait status also encodes signals, so GLib interprets it: only a normal exit with
    // code 0 counts as success.
    if (result.ran) result.status = g_spawn_check_wait_status(wait, nullptr) ? 0 : 1;
    return result;
}

// The libraries `binary` names itself (readelf's NEEDED entries); their own
// dependencies come with their packages. Empty when readelf is missing.
std::set<std::string> neededLibraries(const fs::path& binary) {
    std::set<std::string> needed;
    const CommandOutput readelf = runCommand({"readelf", "-d", binary.string()});
    std::istringstream lines(readelf.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("(NEEDED)") == std::string::npos) continue;
        const auto open = line.find('['), close = line.find(']');
        // The name stands in brackets: a line ending in "Shared library: [libz.so.1]" adds
        // "libz.so.1".
        if (open != std::string::npos && close > open) needed.insert(line.substr(open + 1, close - open - 1));
    }
    return needed;
}

// The Debian packages that hold the libraries `binary` links, found with ldd
// and dpkg -S (under both spellings of a merged /usr).
std::set<std::string> packagesOfLibraries(const fs::path& binary) {
    std::set<std::string> packages;
    const CommandOutput ldd = runCommand({"ldd", binary.string()});
    // Without ldd's output the set stays empty, and the package then depends on kAlsoDepends
    // alone.
    if (ldd.status != 0) return packages;
    const std::set<std::string> needed = neededLibraries(binary);
    std::vector<std::string> query = {"dpkg", "-S"};
    std::istringstream lines(ldd.out);
    for (std::string line; std::getline(lines, line);) {
        // A useful line reads "libz.so.1 => /lib/libz.so.1 (0x...)". Lines without a path after
        // the arrow name no file that dpkg could look up.
        const auto arrow = line.find("=> /");
        if (arrow == std::string::npos) continue;
        // An empty needed set means readelf gave nothing, and then every library ldd lists is
        // kept. oneLine strips the tab before the name and the space after it, so that it matches
        // readelf's spelling.
        if (!needed.empty() && !needed.count(oneLine(line.substr(0, arrow)))) continue;
        // Three characters past the start of "=> /" is the slash itself, so the path stays
        // absolute; the next line cuts off the load address.
        std::string path = line.substr(arrow + 3);
        path = path.substr(0, path.find(" ("));
        query.push_back(path);
        // "/usr/lib/libz.so.1" is also asked for as "/lib/libz.so.1", and the other way round,
        // since dpkg knows a file only by the path its package recorded.
        if (path.rfind("/usr/", 0) == 0) query.push_back(path.substr(4));
        else query.push_back("/usr" + path);
    }
    // The exit status is left unread on purpose: one unknown spelling makes it a failure while the
    // owners that were found are still printed.
    const CommandOutput owners = runCommand(query);  // fails for the spellings dpkg does not know
    std::istringstream found(owners.out);
    for (std::string line; std::getline(found, line);) {
        // Searching for ": /" passes over the colon of an architecture qualifier: "zlib1g:amd64:
        // /lib/libz.so.1" leaves "zlib1g:amd64". Several owners are separated by commas, and the
        // set drops repeats.
        const auto colon = line.find(": /");
        if (colon == std::string::npos) continue;
        std::string names = line.substr(0, colon);
        std::istringstream list(names);
        for (std::string name; std::getline(list, name, ',');) {
            name = oneLine(name);
            name = name.substr(0, name.find(':'));  // the architecture qualifier
            if (!name.empty()) packages.insert(name);
        }
    }
    return packages;
}

// The inner block closes the stream before the permissions are set. Gives false when either the
// writing or the permission change fails.
bool writeFile(const fs::path& file, const std::string& text, fs::perms perms) {
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.good()) return false;
    }
    std::error_code ec;
    fs::permissions(file, perms, ec);
    return !ec;
}

// Owner-writable, world-readable: what dpkg installs.
void normalisePermissions(const fs::path& root) {
    std::error_code ec;
    // The iterator below visits only what is inside root, so root gets its mode here.
    fs::permissions(root, fs::perms(0755), ec);
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // Changing permissions follows a link and would alter its target, which may lie outside
        // the tree.
        if (it->is_symlink(ec)) continue;
        // The owner's execute bit decides for files: 0700 becomes 0755 and 0600 becomes 0644.
        // Folders always get 0755, as they need the bit to be entered.
        const bool executable = it->is_directory(ec) ||
                                (fs::status(it->path(), ec).permissions() & fs::perms::owner_exec) != fs::perms::none;
        fs::permissions(it->path(), executable ? fs::perms(0755) : fs::perms(0644), ec);
    }
}

std::uintmax_t sizeInKiB(const fs::path& root) {
    std::uintmax_t bytes = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file(ec)) bytes += it->file_size(ec);
    }
    // Rounds up to whole KiB: 1024 bytes give 1, and 1025 give 2.
    return (bytes + 1023) / 1024;
}

// Owns a new folder and removes it with its contents when it goes out of scope, so each return in
// bundleDebianPackage cleans up. It cannot be copied, since two owners would both delete the same
// folder.
class TemporaryFolder {
public:
    TemporaryFolder() {
        gchar* made = g_dir_make_tmp("lanthorn-bundle-XXXXXX", nullptr);
        // When no folder could be made the path stays empty; the caller tests for that, and the
        // destructor then removes nothing.
        if (made) path_ = made;
        g_free(made);
    }
    ~TemporaryFolder() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

}  // namespace

// Lowers letters and replaces what a package name may not hold with "-": "org.Example.my_app"
// becomes "org.example.my-app". Gives an empty string when no usable name is left.
std::string debianPackageName(const std::string& applicationId) {
    std::string name;
    for (unsigned char c : applicationId) {
        if (std::isalnum(c)) name += static_cast<char>(std::tolower(c));
        else if (c == '.' || c == '+' || c == '-') name += static_cast<char>(c);
        else name += '-';
    }
    // A package name must begin with a letter or digit, so leading punctuation is dropped.
    const auto first = std::find_if(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c); });
    name.erase(name.begin(), first);
    // Debian asks for at least two characters.
    return name.size() >= 2 ? name : std::string();
}

// Keeps "1.2.3" as it is, but turns "v1.2", "1.2-beta" and an empty version into "0.0.0". A hyphen
// is refused because Debian reads what follows it as the package revision.
std::string debianVersion(const std::string& version) {
    const bool usable = !version.empty() && std::isdigit(static_cast<unsigned char>(version[0])) &&
                        std::all_of(version.begin(), version.end(), [](unsigned char c) {
                            return std::isalnum(c) || c == '.' || c == '+' || c == '~';
                        });
    return usable ? version : "0.0.0";
}

DebianPackageFacts debianPackageFacts(const fs::path& appDir) {
    DebianPackageFacts facts;
    const AppBundle bundle(appDir);
    // Two packages must not share a name: an unusable id is refused, never replaced.
    facts.applicationId = unusableIdentifier(bundle).value_or(bundle.identifier());
    // An empty package name is the signal on which bundleDebianPackage refuses the application;
    // applicationId still holds the id for the message.
    facts.package = unusableIdentifier(bundle) ? "" : debianPackageName(facts.applicationId);
    facts.name = oneLine(bundle.displayName());
    if (facts.name.empty()) facts.name = facts.applicationId;
    // The short version is preferred, then CFBundleVersion, and debianVersion has the last word on
    // what is usable.
    facts.version = debianVersion(bundle.infoString("CFBundleShortVersionString", bundle.infoString("CFBundleVersion")));
    facts.urlSchemes = declaredURLSchemes(bundle);
    // Whatever the reader does not find stays empty, and the defaults below take its place.
    PackagingConfigReader config;
    parseXmlFile(appDir / "config.xml", config);
    facts.maintainer = oneLine(config.author);
    const std::string email = oneLine(config.authorEmail);
    if (facts.maintainer.empty()) facts.maintainer = facts.name;
    // The control field has the form "Name <address>", so a placeholder address is filled in when
    // config.xml gives none.
    facts.maintainer += " <" + (email.empty() ? std::string("unknown@localhost") : email) + ">";
    // The first icon inside the folder that a desktop shows.
    for (const auto& src : config.icons) {
        // A source that yields no path gets an empty extension and is passed over. The comparison
        // is case-sensitive, so ".PNG" does not count.
        const auto icon = bundle.pathForResource(src);
        const std::string ext = icon ? icon->extension().string() : "";
        if (ext == ".png" || ext == ".svg") {
            facts.icon = *icon;
            break;
        }
    }
    return facts;
}

// Relies on facts.name being a single line, as debianPackageFacts makes it; a newline would begin
// another key.
std::string debianDesktopEntry(const DebianPackageFacts& facts) {
    std::string entry = "[Desktop Entry]\nType=Application\n";
    entry += "Name=" + facts.name + "\n";
    // The command is the launcher in usr/bin, which carries the package name. %u stands for one
    // opened URL, which the launcher passes on to the host.
    entry += "Exec=" + facts.package + " %u\n";
    // An icon name without folder or extension; it has to match the file name under which
    // bundleDebianPackage installs the icon.
    entry += "Icon=" + facts.applicationId + "\n";
    entry += "Terminal=false\nCategories=Utility;\n";
    entry += "StartupWMClass=" + facts.applicationId + "\n";
    if (!facts.urlSchemes.empty()) {
        entry += "MimeType=";
        // Each entry ends with its own semicolon: the scheme "notes" gives
        // "x-scheme-handler/notes;".
        for (const auto& scheme : facts.urlSchemes) entry += "x-scheme-handler/" + scheme + ";";
        entry += "\n";
    }
    return entry;
}

// appDir is the application folder, out the .deb to write and host the executable to pack. Returns
// the error text, or an empty string on success.
std::string bundleDebianPackage(const fs::path& appDir, const fs::path& out, const fs::path& host) {
    std::error_code ec;
    if (!fs::is_directory(appDir / "www", ec)) return "'" + appDir.string() + "' has no www/ folder";
    const DebianPackageFacts facts = debianPackageFacts(fs::absolute(appDir, ec));
    if (facts.package.empty()) {
        std::string id;
        appendPrintable(id, facts.applicationId);
        return "the application id '" + id + "' cannot name a Debian package; an id may hold " +
               kIdentifierRule + ", and at least two letters or digits";
    }

    // Asked before any file is made, so a machine without dpkg is turned away early; the answer
    // fills the Architecture field later.
    const CommandOutput arch = runCommand({"dpkg", "--print-architecture"});
    if (arch.status != 0) return "dpkg is needed to build a Debian package";

    TemporaryFolder work;
    if (work.path().empty()) return "no temporary folder";
    // Everything below root except DEBIAN mirrors the paths on the installed system.
    const fs::path root = work.path() / "root";
    const fs::path lib = root / "usr/lib" / facts.package;
    const fs::path share = root / "usr/share" / facts.package;
    // Only the parent of share is made here, because the recursive copy below creates share
    // itself.
    for (const fs::path& dir : {root / "DEBIAN", lib, share.parent_path(), root / "usr/bin",
                                root / "usr/share/applications"}) {
        fs::create_directories(dir, ec);
        if (ec) return "cannot make " + dir.string() + ": " + ec.message();
    }
    // The launcher calls the host by this folder and file name.
    fs::copy(host, lib / "lanthorn", ec);
    if (ec) return "cannot copy the host: " + ec.message();
    // Debug information is most of a development build; without binutils the
    // package is only larger.
    runCommand({"objcopy", "--strip-debug", (lib / "lanthorn").string()});
    // Symbolic links are copied as links, not replaced by what they point to.
    fs::copy(appDir, share, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) return "cannot copy the application: " + ec.message();

    // readlink -f resolves links to the launcher, and the relative paths then lead from usr/bin to
    // the host and the application. The name sits in a shell comment, so it must stay on one line,
    // which oneLine has ensured. "$@" hands a desktop URL to the run command, where
    // parseCommandLine sorts it into urls.
    const std::string launcher = "#!/bin/sh\n# " + facts.name + ", run by Lanthorn.\n"
                                 "here=$(dirname \"$(readlink -f \"$0\")\")\n"
                                 "exec \"$here/../lib/" + facts.package + "/lanthorn\" run \"$here/../share/" +
                                 facts.package + "\" \"$@\"\n";
    bool written = writeFile(root / "usr/bin" / facts.package, launcher, fs::perms(0755));
    written = written && writeFile(root / "usr/share/applications" / (facts.applicationId + ".desktop"),
                                   debianDesktopEntry(facts), fs::perms(0644));
    // Without a usable icon the built-in SVG is installed, so the desktop entry's icon name still
    // finds a file.
    if (facts.icon.empty()) {
        const fs::path icons = root / "usr/share/icons/hicolor/scalable/apps";
        fs::create_directories(icons, ec);
        written = written && writeFile(icons / (facts.applicationId + ".svg"), kLanthornIconSvg, fs::perms(0644));
    } else {
        const bool svg = facts.icon.extension() == ".svg";
        const fs::path icons = root / (svg ? "usr/share/icons/hicolor/scalable/apps" : "usr/share/icons/hicolor/256x256/apps");
        fs::create_directories(icons, ec);
        // If the folder could not be made, this copy fails as well, so one look at ec covers both
        // steps.
        fs::copy_file(facts.icon, icons / (facts.applicationId + facts.icon.extension().string()), ec);
        written = written && !ec;
    }
    if (!written) return "cannot write the package's files";
    // Copied files bring the modes they had in the source folder, so this has to follow the last
    // copy. The control file is written later and sets its own mode.
    normalisePermissions(root);

    std::string depends = kAlsoDepends;
    // The packages come from a set, so they are listed in sorted order without repeats. The
    // original host is examined, not the stripped copy.
    for (const auto& package : packagesOfLibraries(host)) depends += ", " + package;
    // One field per line, each value free of newlines. The size is taken before the control file
    // exists, oneLine drops the newline after dpkg's answer, and the leading space in the last
    // line marks it as the continuation of Description.
    const std::string control = "Package: " + facts.package + "\nVersion: " + facts.version +
                                "\nArchitecture: " + oneLine(arch.out) + "\nMaintainer: " + facts.maintainer +
                                "\nInstalled-Size: " + std::to_string(sizeInKiB(root)) +
                                "\nDepends: " + depends + "\nRecommends: " + kRecommends +
                                "\nSection: web\nPriority: optional\nDescription: " + facts.name +
                                "\n A web application packaged with the Lanthorn host.\n";
    if (!writeFile(root / "DEBIAN/control", control, fs::perms(0644))) return "cannot write the control file";

    // --root-owner-group records root as the owner of the files, so the build can run as an
    // ordinary user.
    const CommandOutput build =
        runCommand({"dpkg-deb", "--root-owner-group", "--build", root.string(), fs::absolute(out, ec).string()});
    // A tool that could not be started is told apart from one that ran and failed, whose own
    // message is passed on as one line.
    if (!build.ran) return "dpkg-deb is needed to build a Debian package";
    if (build.status != 0) return "dpkg-deb failed: " + oneLine(build.err);
    return {};
}

}  // namespace ltn
