/*
 * Starts the program from its command line: the modes that print, scaffold or package return from
 * the switch, and a run goes on. A run checks the application folder, sets up the main loop,
 * derives the paths from the bundle's identifier, fills in the launch options and registers the
 * plugins. The delegate gets all of these and its run gives the exit status. A bad command line, a
 * failed mode or an unusable folder ends with status 2 before any of that setup.
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <glib.h>
#include <malloc.h>
#include <unistd.h>

#include "AppScaffold.hpp"
#include "BuiltinPlugins.hpp"
#include "CommandLine.hpp"
#include "DebianBundle.hpp"
#include "IdentityHistory.hpp"
#include "LTNAppDelegate.hpp"
#include "LTNTestHooks.hpp"
#include "bridge/LTNPluginFactory.hpp"
#include "bridge/LTNVersion.hpp"
#include "platform/AppBundle.hpp"
#include "platform/AppPaths.hpp"
#include "platform/BundleFacts.hpp"
#include "platform/Log.hpp"
#include "platform/MainLoop.hpp"
#include "platform/UserDefaults.hpp"

namespace fs = std::filesystem;

namespace {

// The bundled showcase: beside an installed binary, or in the source tree.
fs::path defaultAppDir(const char* argv0) {
    std::error_code ec;
    // The link names the real binary even when the program was started through PATH or a symlink;
    // argv[0] is only the fallback.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) exe = fs::absolute(argv0, ec);
    const fs::path dir = exe.parent_path();
    // The first candidate that is a folder wins. With ec passed, a missing one just counts as no
    // folder instead of throwing.
    for (const fs::path& candidate : {dir / "showcase", dir / "../share/lanthorn/showcase",
                                      fs::path(LTN_SOURCE_DIR) / "examples/showcase"}) {
        if (fs::is_directory(candidate, ec)) return fs::weakly_canonical(candidate, ec);
    }
    // Returned even though it was not found, so that the folder check in main can name it in its
    // message.
    return fs::path(LTN_SOURCE_DIR) / "examples/showcase";
}

// Without a session bus the application cannot be unique; it runs alone.
bool sessionBusReachable() {
    // Looks only for an address or for the usual socket file and makes no connection, so true does
    // not prove that a bus answers.
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    return runtime && fs::exists(fs::path(runtime) / "bus", ec);
}

// Returns the exit status, so that main can print the reason and leave in one statement.
int fail(const std::string& message) {
    std::fprintf(stderr, "lanthorn: %s\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace ltn;
    // Buffers of a megabyte and more go straight back to the system when
    // freed: the blocks of a large download, copied together, must not stay
    // in the heap beside the copy (glibc would otherwise raise this bound as
    // such blocks come and go).
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    // A relative XDG base folder is invalid and to be ignored; WebKit would
    // hand it to its sandbox, which then fails to start and aborts the host.
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        const char* value = g_getenv(name);
        // An empty value is removed too, as its first character is not a slash. This must come
        // before GLib is asked for these folders, because it caches them, and before other threads
        // start, because changing the environment is not thread-safe.
        if (value && value[0] != '/') g_unsetenv(name);
    }
    const CommandLineOptions options = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (options.mode) {
    case CommandLineOptions::Mode::Help: std::fputs(usageText().c_str(), stdout); return 0;
    case CommandLineOptions::Mode::Version: std::printf("lanthorn %s\n", kVersionText); return 0;
    case CommandLineOptions::Mode::Error: std::fprintf(stderr, "lanthorn: %s\n\n%s", options.error.c_str(), usageText().c_str()); return 2;
    case CommandLineOptions::Mode::New: {
        // An empty string means success; any other text is the reason for the failure. The
        // packaging mode below uses the same convention.
        const std::string why = scaffoldApp(options.appDir, options.appId);
        if (!why.empty()) return fail(why);
        std::printf("Created %s. Run it with: lanthorn run %s --dev\n", options.appDir.c_str(), options.appDir.c_str());
        return 0;
    }
    case CommandLineOptions::Mode::Bundle: {
        std::error_code ec;
        // Unlike defaultAppDir, there is no fallback to argv[0] here: without the link, packaging
        // stops.
        const fs::path host = fs::read_symlink("/proc/self/exe", ec);
        if (ec) return fail("cannot find this host's binary");
        const std::string why = bundleDebianPackage(options.appDir, options.debOutput, host);
        if (!why.empty()) return fail(why);
        std::printf("Wrote %s\n", options.debOutput.c_str());
        return 0;
    }
    case CommandLineOptions::Mode::Run: break;
    }

    const fs::path appDir = options.appDir.empty() ? defaultAppDir(argv[0]) : fs::path(options.appDir);
    std::error_code ec;
    if (!fs::exists(appDir, ec)) return fail("no application folder at '" + appDir.string() + "'");
    if (!fs::is_directory(appDir, ec)) return fail("'" + appDir.string() + "' is not a folder");
    // A folder needs read permission to be listed and execute permission to be entered, hence both
    // bits.
    if (access(appDir.c_str(), R_OK | X_OK) != 0) return fail("the folder '" + appDir.string() + "' cannot be read");

    setLogVerbosity(options.verbosity == 0 ? LogVerbosity::Quiet
                    : options.verbosity == 2 ? LogVerbosity::Verbose
                                             : LogVerbosity::Normal);
    MainLoop::initialize();
    const AppBundle bundle(fs::absolute(appDir, ec));
    if (auto unusable = unusableIdentifier(bundle))
        logf("WARNING the application id '%@' is not usable (%@); running as %@", *unusable, kIdentifierRule,
             bundle.identifier());
    // Built from the identifier the application runs under, which differs from the declared one
    // when that was found unusable just above.
    const AppPaths paths(bundle.identifier());
    paths.ensureCreated();
    {
        // The store's place does not depend on the identifier, so an entry made under an earlier
        // one is still found after a change. The block destroys the store before the delegate
        // starts.
        UserDefaults history(AppPaths::hostConfigRoot() / "identities.sqlite");
        if (auto before = recordIdentity(history, bundle.root(), bundle.identifier()))
            logLine(identityChangeLine(bundle.root(), *before, bundle.identifier()));
    }

    LaunchOptions launch;
    // Without a size option, the default in LaunchOptions stays.
    if (options.size) launch.windowSize = *options.size;
    launch.screenshot = options.screenshot;
    launch.screenshotDelayMs = options.screenshotDelayMs;
    launch.watch = options.watch;
    launch.exitAfterLoad = options.exitAfterLoad;
    launch.inspect = options.inspect;
    launch.developer.developerMode = options.developerMode;
    launch.developer.console = options.console;
    launch.developer.traceBridge = options.traceBridge;
    // Test runs are their own instance, unless a test checks the hand-over
    // of opened URLs to a running instance.
    launch.unique = (!options.testHooks || g_getenv("LTN_E2E_UNIQUE")) && sessionBusReachable();
    launch.urls = options.urls;
    launch.statusBarHeight = options.statusBarHeight;
    launch.safeAreaTop = options.safeAreaTop;
    launch.keyboardHeight = options.keyboardHeight;

    LTNPluginFactory factory;
    registerBuiltinPlugins(factory);
    AppDelegate* delegatePtr = nullptr;
    if (options.testHooks) {
        // The plugin is registered before the delegate exists, so its callbacks hold a reference
        // to the pointer and look at it on each call. While it is null, quit and openURL do
        // nothing and hostState answers an empty object.
        factory.registerPlugin("LTNTestHooks", [&delegatePtr](LTNWebViewEngineProtocol* engine) {
            return std::make_shared<LTNTestHooks>(
                engine, [&delegatePtr](int status) { if (delegatePtr) delegatePtr->quit(status); },
                [&delegatePtr](const std::string& url) { if (delegatePtr) delegatePtr->openURL(url); },
                [&delegatePtr] { return delegatePtr ? delegatePtr->hostState() : Value::object(); });
        });
    }
    // Declared after the bundle, the paths and the factory, so it is destroyed before them and may
    // refer to them throughout its life.
    AppDelegate delegate(bundle, paths, factory, launch);
    delegatePtr = &delegate;
    return delegate.run(argv[0]);
}
