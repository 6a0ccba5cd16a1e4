/*
 * Turns the argument list, without the program name, into a CommandLineOptions value. The first
 * argument picks the command: new and bundle share readFolderCommand, while run has its own loop
 * over options, URLs and one folder. Nothing is printed or thrown for bad input; the first mistake
 * ends parsing and comes back as Mode::Error with a message. Numbers are accepted only when the
 * whole text parses and lies in range.
 */
#include "CommandLine.hpp"

#include <charconv>
#include <map>

namespace ltn {

namespace {
// Reads "400x800" as (400, 800), and gives nothing for any other form or for a side outside 100 to
// 16384.
std::optional<std::pair<int, int>> parseSize(const std::string& text) {
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return std::nullopt;
    int w = 0, h = 0;
    // from_chars stops at the first character that is not part of the number and reports where.
    // Comparing that position with the end of each half refuses "400x800px", where parsing stops
    // at the "p"; an empty half, as in "x800", or an overflowing one sets the error code.
    auto [pw, ew] = std::from_chars(text.data(), text.data() + x, w);
    auto [ph, eh] = std::from_chars(text.data() + x + 1, text.data() + text.size(), h);
    if (ew != std::errc() || eh != std::errc() || pw != text.data() + x || ph != text.data() + text.size())
        return std::nullopt;
    // Negative numbers parse as int, so the lower bound is what refuses them.
    if (w < 100 || h < 100 || w > 16384 || h > 16384) return std::nullopt;
    return std::make_pair(w, h);
}

// value points into the caller's CommandLineOptions, which must outlive the call to
// readFolderCommand.
struct OptionValue {
    std::string* value;
    const char* what;  // for "--id needs an application id"
};

// `lanthorn COMMAND FOLDER [--option VALUE]...`: one folder and the options
// given; the error text, or empty.
std::string readFolderCommand(const std::vector<std::string>& args, std::string& folder,
                              const std::map<std::string, OptionValue>& options) {
    // args[0] is the command word, so reading starts at 1.
    for (std::size_t i = 1; i < args.size(); ++i) {
        // Known options are looked up before the test for a leading dash, which then catches only
        // the unknown ones.
        if (auto option = options.find(args[i]); option != options.end()) {
            // The next argument is taken whatever it looks like, as long as it is not empty. When
            // an option is repeated, the last value stays.
            if (i + 1 >= args.size() || args[i + 1].empty()) return args[i] + " needs " + option->second.what;
            *option->second.value = args[++i];
        } else if (args[i].size() > 1 && args[i][0] == '-') {
            return "unknown option '" + args[i] + "'";
        } else if (folder.empty()) {
            // An empty folder string stands for "none yet", so the callers can test for a missing
            // folder afterwards. A lone "-" counts as a folder name.
            folder = args[i];
        } else {
            return "only one folder may be given";
        }
    }
    return {};
}

// Starts from fresh options, so nothing parsed before the mistake reaches the caller.
CommandLineOptions failure(std::string message) {
    CommandLineOptions o;
    o.mode = CommandLineOptions::Mode::Error;
    o.error = std::move(message);
    return o;
}
}  // namespace

// Defaults and option names are repeated here by hand and must follow parseCommandLine. The
// 400x800 default is not set by the parser: size stays empty when --size is absent.
std::string usageText() {
    return "Usage: lanthorn run [APP_DIR] [options] [URL...]\n"
           "       lanthorn new DIR [--id org.example.app]\n"
           "       lanthorn bundle APP_DIR --deb OUT.deb\n"
           "       lanthorn --help | --version\n"
           "\n"
           "Runs a packaged web application: APP_DIR holds config.xml and www/\n"
           "(default: the bundled showcase application).\n"
           "\n"
           "Options:\n"
           "  --size WxH          window size in pixels (default 400x800)\n"
           "  --screenshot FILE   write a PNG of the window once the first page has loaded, or\n"
           "                      once it calls lanthorn.screenshotReady() if it asked to be\n"
           "                      waited for\n"
           "  --screenshot-delay MS  wait MS more before the screenshot (after the load, or after\n"
           "                      the page's lanthorn.screenshotReady() when it called\n"
           "                      lanthorn.waitForScreenshot() before its load ended)\n"
           "  --status-bar-height PX  simulate a phone's status bar this tall (default: the\n"
           "                      LanthornStatusBarHeight preference, else 0: none)\n"
           "  --safe-area-top PX  the top safe-area inset of the simulated phone (default 0)\n"
           "  --keyboard-height PX  the on-screen keyboard stand-in's height (default 0: none)\n"
           "                      e.g. --size 390x844 --status-bar-height 44 --safe-area-top 44\n"
           "  --exit-after-load   quit once the first page has loaded (after the screenshot)\n"
           "  --inspect           open the web inspector\n"
           "  --dev               developer mode: commands the host cannot run are answered\n"
           "                      with an error that says why (as LanthornDeveloperMode)\n"
           "  --console           copy the page's console messages and uncaught errors to\n"
           "                      standard error (on in developer mode)\n"
           "  --trace-bridge      a line per bridge command on standard error, and a\n"
           "                      summary per service and action at exit\n"
           "  --watch             reload the page when a file below www/ or config.xml changes\n"
           "  -v, --verbose       also show start-up details\n"
           "  -q, --quiet         show errors only (and what --console, --trace-bridge ask for)\n"
           "  --help              show this text\n"
           "  --version           show the version\n"
           "\n"
           "URLs after the options reach the application as opened URLs.\n"
           "\n"
           "lanthorn new DIR writes a small working application into DIR (a new or empty\n"
           "folder) with the common services mapped and the TypeScript declarations of the\n"
           "page scripts in DIR/types; run it with: lanthorn run DIR --dev\n"
           "\n"
           "lanthorn bundle APP_DIR --deb OUT.deb writes a Debian package of the application\n"
           "with this host inside: it installs a launcher named after the application id,\n"
           "a desktop entry and the icon (config.xml's <icon src>), and needs no other\n"
           "Lanthorn on the machine.\n";
}

// Expects args without the program name, so args[0] is the command. Every failure is reported
// through the returned mode and error.
CommandLineOptions parseCommandLine(const std::vector<std::string>& args) {
    CommandLineOptions o;
    // Mode::Help is the default of a new CommandLineOptions, so o can be returned untouched.
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") return o;
    if (args[0] == "--version" || args[0] == "-V") {
        o.mode = CommandLineOptions::Mode::Version;
        return o;
    }
    if (args[0] == "new") {
        o.mode = CommandLineOptions::Mode::New;
        // The table points at fields of o, so readFolderCommand writes the results straight into
        // it.
        const std::string why = readFolderCommand(args, o.appDir, {{"--id", {&o.appId, "an application id"}}});
        if (!why.empty()) return failure(why);
        // Unlike run, which may go without a folder, new and bundle require one.
        if (o.appDir.empty()) return failure("lanthorn new needs a folder");
        return o;
    }
    if (args[0] == "bundle") {
        o.mode = CommandLineOptions::Mode::Bundle;
        const std::string why = readFolderCommand(args, o.appDir, {{"--deb", {&o.debOutput, "a file name"}}});
        if (!why.empty()) return failure(why);
        if (o.appDir.empty()) return failure("lanthorn bundle needs an application folder");
        if (o.debOutput.empty()) return failure("lanthorn bundle needs --deb OUT.deb");
        return o;
    }
    // There is no default command: a folder or URL given without "run" ends here.
    if (args[0] != "run") return failure("unknown command '" + args[0] + "' (try: lanthorn run APP_DIR)");
    o.mode = CommandLineOptions::Mode::Run;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the argument after the option and moves i onto it, so the loop's own step goes
        // past it. Gives nothing at the end of the list. The reference a was bound before the move
        // and still names the option.
        auto value = [&](const char* name) -> std::optional<std::string> {
            if (i + 1 >= args.size()) return std::nullopt;
            (void)name;
            return args[++i];
        };
        // Help ends parsing at once, so later arguments are not checked, though a mistake before
        // it has already been returned.
        if (a == "--help" || a == "-h") {
            o.mode = CommandLineOptions::Mode::Help;
            return o;
        } else if (a == "--size") {
            auto v = value("--size");
            // A missing value and a malformed one both end up as an empty size and share one
            // message.
            auto size = v ? parseSize(*v) : std::nullopt;
            if (!size) return failure("--size needs WIDTHxHEIGHT, for example 400x800");
            o.size = size;
        } else if (a == "--screenshot") {
            auto v = value("--screenshot");
            if (!v || v->empty()) return failure("--screenshot needs a file name");
            o.screenshot = *v;
        } else if (a == "--screenshot-delay") {
            auto v = value("--screenshot-delay");
            unsigned ms = 0;
            // ms is unsigned, so from_chars refuses a minus sign by itself. Without a value the
            // parsed result is only a filler, and the test below looks at v first.
            auto parsed = v ? std::from_chars(v->data(), v->data() + v->size(), ms) : std::from_chars_result{};
            if (!v || v->empty() || parsed.ec != std::errc() || parsed.ptr != v->data() + v->size() || ms > 600000)
                return failure("--screenshot-delay needs milliseconds, from 0 to 600000");
            // 600000 ms, ten minutes, is the largest delay that gets here.
            o.screenshotDelayMs = ms;
        } else if (a == "--status-bar-height" || a == "--safe-area-top" || a == "--keyboard-height") {
            // Three options share this branch, and the chained conditional at its end picks the
            // field. The fields are optional, so an explicit 0 stays different from an option that
            // was not given.
            auto v = value(a.c_str());
            // px is signed, so "-5" parses and the range test has to refuse it; "44" passes and
            // "2001" does not.
            int px = 0;
            auto parsed = v ? std::from_chars(v->data(), v->data() + v->size(), px) : std::from_chars_result{};
            if (!v || v->empty() || parsed.ec != std::errc() || parsed.ptr != v->data() + v->size() || px < 0 || px > 2000)
                return failure(a + " needs pixels, from 0 to 2000");
            (a == "--status-bar-height" ? o.statusBarHeight : a == "--safe-area-top" ? o.safeAreaTop : o.keyboardHeight) = px;
        } else if (a == "--exit-after-load") {
            o.exitAfterLoad = true;
        } else if (a == "--inspect") {
            o.inspect = true;
        } else if (a == "--dev") {
            o.developerMode = true;
        } else if (a == "--console") {
            o.console = true;
        } else if (a == "--watch") {
            o.watch = true;
        } else if (a == "--trace-bridge") {
            o.traceBridge = true;
        } else if (a == "-v" || a == "--verbose") {
            // -v and -q set the same field, so the later one wins.
            o.verbosity = 2;
        } else if (a == "-q" || a == "--quiet") {
            o.verbosity = 0;
        } else if (a == "--test-hooks") {
            // Accepted here but not listed in usageText.
            o.testHooks = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return failure("unknown option '" + a + "'");
        } else if (a.find("://") != std::string::npos || (a.find(':') != std::string::npos && a[0] != '/' && a[0] != '.')) {
            // "notes:open" is taken as a URL, while "./notes:old" and "/srv/a:b" count as folders
            // because of their first character. Text with "://" is a URL whatever it starts with.
            // URLs may stand between options and keep their order.
            o.urls.push_back(a);
        } else if (o.appDir.empty()) {
            // The first argument that is neither option nor URL is the folder; a second one is an
            // error.
            o.appDir = a;
        } else {
            return failure("only one APP_DIR may be given ('" + o.appDir + "' and '" + a + "')");
        }
    }
    return o;
}

}  // namespace ltn
