/*
 * Hands a finished draft to the desktop: as arguments and attachment files for a mail command, or
 * as a URI opened by its default application. createMailFolder makes a private folder,
 * writeAttachmentFiles fills it, and the paths it returns go into xdgEmailArguments. runProgram
 * and launchURI start their work asynchronously and report through a callback, so the GLib main
 * loop has to run for the result to arrive. The files are not deleted after the hand-off; a later
 * createMailFolder clears old folders.
 */
#include "MailHandOff.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <set>

#include "platform/FileDescriptor.hpp"
#include "platform/GObjectPtr.hpp"
#include "platform/Log.hpp"
#include "platform/MimeTypes.hpp"

namespace ltn {
namespace fs = std::filesystem;
namespace {

// Files handed over stay readable for at least this long, as another program may open them after
// the call has returned.
constexpr auto kMailFolderLifetime = std::chrono::hours(24);

// Cleaning is best effort: errors are not reported. An entry that cannot be examined does not end
// the scan, because increment sets `ec` afresh before the loop tests it.
void purgeOldMailFolders(const fs::path& temporary) {
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    for (fs::directory_iterator it(temporary, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // is_directory follows symbolic links, so links are ruled out separately.
        if (name.rfind("mail-", 0) != 0 || !it->is_directory(ec) || it->is_symlink(ec)) continue;
        const auto written = fs::last_write_time(it->path(), ec);
        if (!ec && now - written > kMailFolderLifetime) fs::remove_all(it->path(), ec);
    }
}

// Three attachments called "a.txt" become "a.txt", "a-2.txt" and "a-3.txt". Made-up names are
// recorded too, so a later attachment really called "a-2.txt" becomes "a-2-2.txt" instead of
// meeting the same file.
std::string uniqueName(const std::string& name, std::set<std::string>& taken) {
    if (taken.insert(name).second) return name;
    const std::string extension = pathExtension(name);
    const std::string stem = extension.empty() ? name : name.substr(0, name.size() - extension.size() - 1);
    for (int n = 2;; ++n) {
        std::string candidate = stem + "-" + std::to_string(n) + (extension.empty() ? "" : "." + extension);
        if (taken.insert(candidate).second) return candidate;
    }
}

}  // namespace

// Each value is an argument of its own, so spaces and quotes need no escaping. Empty values are
// left out together with their option, which would otherwise take the next option as its value.
std::vector<std::string> xdgEmailArguments(const MailDraft& draft, const std::vector<fs::path>& files) {
    std::vector<std::string> args{"--utf8"};
    auto add = [&args](const char* option, const std::string& value) {
        if (value.empty()) return;
        args.emplace_back(option);
        args.push_back(value);
    };
    for (const auto& a : draft.to) add("--to", a);
    for (const auto& a : draft.cc) add("--cc", a);
    for (const auto& a : draft.bcc) add("--bcc", a);
    add("--subject", draft.subject);
    add("--body", draft.body);
    for (const auto& f : files) add("--attach", f.string());
    return args;
}

std::optional<fs::path> createMailFolder(const fs::path& temporary) {
    std::error_code ec;
    // The error is not looked at here: if the folder is missing, making the mail folder below
    // fails and is logged.
    fs::create_directories(temporary, ec);
    purgeOldMailFolders(temporary);
    std::string pattern = (temporary / "mail-XXXXXX").string();
    // GLib writes the chosen name over the X characters in place, so `pattern` holds the real path
    // afterwards. Mode 0700 keeps other users out.
    if (!g_mkdtemp_full(pattern.data(), 0700)) {
        logf("ERROR Could not create a folder for the mail in %@", temporary.string());
        return std::nullopt;
    }
    return fs::path(pattern);
}

// The result may be shorter than the input: an attachment that cannot be written is logged and
// left out, and the rest still go. Names must already be single file names, since they are joined
// to the folder as they are.
std::vector<fs::path> writeAttachmentFiles(const fs::path& folder, const std::vector<MailAttachment>& attachments) {
    std::vector<fs::path> written;
    std::set<std::string> taken;
    for (const auto& attachment : attachments) {
        const fs::path path = folder / uniqueName(attachment.name, taken);
        // O_EXCL|O_NOFOLLOW: the folder is ours alone and freshly made.
        FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd || !writeAll(fd.get(), attachment.data.data(), attachment.data.size())) {
            logf("ERROR Could not write the attachment %@", path.string());
            continue;
        }
        written.push_back(path);
    }
    return written;
}

// Takes the bare scheme, without ":". GLib returns a reference the caller owns, or null when there
// is no handler; adopt() takes it over.
bool desktopHandlesScheme(const std::string& scheme) {
    GObjectPtr<GAppInfo> handler = GObjectPtr<GAppInfo>::adopt(g_app_info_get_default_for_uri_scheme(scheme.c_str()));
    return static_cast<bool>(handler);
}

// onExit gets the exit status, or -1 when the program could not start, could not be waited for or
// did not exit normally. It must hold a callable. On a failed start it runs before this function
// returns, otherwise later from the main loop.
void runProgram(const std::vector<std::string>& argv, std::function<void(int)> onExit) {
    std::vector<const gchar*> raw;
    for (const auto& a : argv) raw.push_back(a.c_str());
    // GLib finds the end of the list by this null. The pointers borrow from argv, which outlives
    // the spawning call.
    raw.push_back(nullptr);
    GError* rawError = nullptr;
    GSubprocess* process = g_subprocess_newv(raw.data(), G_SUBPROCESS_FLAGS_NONE, &rawError);
    GErrorPtr error(rawError);
    if (!process) {
        logf("ERROR Could not run %@: %@", argv.empty() ? std::string() : argv[0], error ? error->message : "unknown error");
        onExit(-1);
        return;
    }
    // The callback has to outlive this function, so it moves to the heap; the completion handler
    // takes it back and frees it.
    auto* pending = new std::function<void(int)>(std::move(onExit));
    g_subprocess_wait_async(
        process, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(int)>> done(static_cast<std::function<void(int)>*>(data));
            // `source` is the process itself; adopting it releases the reference that
            // g_subprocess_newv returned.
            GObjectPtr<GSubprocess> finished = GObjectPtr<GSubprocess>::adopt(G_SUBPROCESS(source));
            GError* waitError = nullptr;
            int status = -1;
            if (g_subprocess_wait_finish(finished.get(), result, &waitError) && g_subprocess_get_if_exited(finished.get()))
                status = g_subprocess_get_exit_status(finished.get());
            GErrorPtr owned(waitError);
            (*done)(status);
        },
        pending);
}

// onDone runs whether or not the launch worked; a failure is just logged. The URI travels along
// with the callback because the log line needs it after this function has returned.
void launchURI(const std::string& uri, std::function<void()> onDone) {
    auto* pending = new std::pair<std::string, std::function<void()>>(uri, std::move(onDone));
    g_app_info_launch_default_for_uri_async(
        uri.c_str(), nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::pair<std::string, std::function<void()>>> done(
                static_cast<std::pair<std::string, std::function<void()>>*>(data));
            GError* raw = nullptr;
            if (!g_app_info_launch_default_for_uri_finish(result, &raw)) {
                GErrorPtr error(raw);
                logf("ERROR Failed to open url='%@' in the system: %@", done->first, error ? error->message : "unknown error");
            }
            done->second();
        },
        pending);
}

}  // namespace ltn
