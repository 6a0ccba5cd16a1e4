/*
 * Follows each download of one web view from its start to its end. The session's
 * "download-started" signal creates a Transfer, whose own signals then lead through the choice of
 * a destination to "finished", where it is dropped. Handlers get the raw Transfer pointer as their
 * data, so they must be disconnected before a Transfer is freed. Without the prompt, an empty file
 * reserves the name first, and it is removed again if the download ends with nothing written.
 */
#include "Downloads.hpp"

#include <webkit/webkit.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "DesktopNotifications.hpp"
#include "DownloadNames.hpp"
#include "bridge/LTNPluginHost.hpp"
#include "bridge/LTNPresenter.hpp"
#include "bridge/LTNSettings.hpp"
#include "platform/GObjectPtr.hpp"
#include "platform/GtkNativeView.hpp"
#include "platform/Log.hpp"

namespace ltn {
namespace fs = std::filesystem;

namespace {
constexpr const char* kSaved = "Download saved to %@";
constexpr const char* kFailed = "Download failed: %@";
constexpr const char* kNoFolder = "Download failed: no folder to save \"%@\" in";
constexpr const char* kDoneTitle = "Download finished";

fs::path downloadFolder() {
    const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (folder && *folder) return folder;
    return fs::path(g_get_home_dir()) / "Downloads";
}
}  // namespace

// One download under way, owned by transfers_. It lives on the heap because its address is the
// data of its signal handlers and must not change when the vector grows.
struct Downloads::Transfer {
    Downloads* owner;
    GObjectPtr<WebKitDownload> download;
    fs::path destination;
    bool reserved = false;  // we made the empty file at `destination`
    // Set by failed() and read by finished(), which comes after it.
    bool failed = false;
    GObjectPtr<GtkFileChooserNative> chooser;
    SignalScope signals;  // on the download and the chooser
};

// The prompt preference is read once here, so a later change has no effect on this object.
Downloads::Downloads(LTNPluginHost& host, WebKitWebView* view, DesktopNotifications& notifications)
    : host_(host),
      view_(view),
      session_(webkit_web_view_get_network_session(view)),
      notifications_(notifications),
      prompt_(host.settings().lanthornBoolSettingForKey("DownloadPrompt", false)) {
    signals_.connect(session_, "download-started", G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload* d, gpointer self) {
                         static_cast<Downloads*>(self)->started(d);
                     }),
                     this);
}

Downloads::~Downloads() {
    // The session outlives this object, so its handler goes first and no new transfer can arrive
    // during the teardown.
    signals_.disconnectAll();
    for (auto& t : transfers_) {
        // Disconnected before the cancel: otherwise its signals could reach finished(), which
        // erases from the vector this loop walks.
        t->signals.disconnectAll();
        webkit_download_cancel(t->download.get());
        if (t->reserved) {
            std::error_code ec;
            // failed() no longer runs for this transfer, so its reservation is removed here. A
            // file with data in it, or one whose size cannot be read, is left alone.
            if (fs::file_size(t->destination, ec) == 0 && !ec) fs::remove(t->destination, ec);
        }
        if (t->chooser) gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(t->chooser.get()));
    }
}

void Downloads::started(WebKitDownload* download) {
    // The session is shared; only this view's downloads are ours.
    if (webkit_download_get_web_view(download) != view_) return;
    auto transfer = std::make_unique<Transfer>();
    transfer->owner = this;
    transfer->download = GObjectPtr<WebKitDownload>::retain(download);
    Transfer* t = transfer.get();
    // Moving the unique_ptr does not move the Transfer, so `t` stays valid for the handlers
    // connected below.
    transfers_.push_back(std::move(transfer));
    t->signals.connect(download, "decide-destination",
                     G_CALLBACK(+[](WebKitDownload*, const char* suggested, gpointer data) -> gboolean {
                         auto* self = static_cast<Transfer*>(data);
                         return self->owner->decideDestination(self, suggested);
                     }),
                     t);
    t->signals.connect(download, "failed", G_CALLBACK(+[](WebKitDownload*, GError* error, gpointer data) {
                         auto* self = static_cast<Transfer*>(data);
                         self->owner->failed(self, error ? error->message : "unknown error");
                     }),
                     t);
    t->signals.connect(download, "finished", G_CALLBACK(+[](WebKitDownload*, gpointer data) {
                         auto* self = static_cast<Transfer*>(data);
                         self->owner->finished(self);
                     }),
                     t);
}

bool Downloads::decideDestination(Transfer* t, const char* suggested) {
    // No suggestion counts as an empty one, which gives "download".
    const std::string name = safeDownloadName(suggested ? suggested : "");
    if (prompt_) {
        LTNPresenter* presenter = host_.presenter();
        GtkWindow* parent = presenter && presenter->parentWindow() ? gtkWindow(presenter->parentWindow()) : nullptr;
        // Kept in the transfer because the dialog outlives this call: the answer comes later,
        // through "response".
        t->chooser = GObjectPtr<GtkFileChooserNative>::adopt(
            gtk_file_chooser_native_new("Save File", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel"));
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(t->chooser.get());
        const fs::path folder = downloadFolder();
        auto folderFile = GObjectPtr<GFile>::adopt(g_file_new_for_path(folder.c_str()));
        gtk_file_chooser_set_current_folder(chooser, folderFile.get(), nullptr);
        gtk_file_chooser_set_current_name(chooser, name.c_str());
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(t->chooser.get()), TRUE);
        t->signals.connect(t->chooser.get(), "response", G_CALLBACK(+[](GtkNativeDialog* dialog, int response, gpointer data) {
                             auto* transfer = static_cast<Transfer*>(data);
                             GObjectPtr<GFile> file;
                             if (response == GTK_RESPONSE_ACCEPT)
                                 file = GObjectPtr<GFile>::adopt(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
                             // Stays null when the user cancels, and also when the chosen file has
                             // no local path; both cancel the download.
                             GCharPtr path(file ? g_file_get_path(file.get()) : nullptr);
                             // Done with: its window goes now, not when the download ends.
                             gtk_native_dialog_destroy(dialog);
                             if (!path) {
                                 webkit_download_cancel(transfer->download.get());
                                 return;
                             }
                             // The user chose this file, and said so when it existed.
                             transfer->destination = path.get();
                             // `reserved` stays false on this way, so neither failed() nor the
                             // destructor deletes a file the user picked, even an empty one.
                             webkit_download_set_allow_overwrite(transfer->download.get(), TRUE);
                             webkit_download_set_destination(transfer->download.get(), path.get());
                         }),
                         t);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(t->chooser.get()));
        // True with no destination set yet makes WebKit wait until the response handler sets one
        // or cancels.
        return true;
    }
    const fs::path folder = downloadFolder();
    std::error_code ec;
    // The error is not looked at here: if the folder is still missing, the reservation below fails
    // and is logged.
    fs::create_directories(folder, ec);
    auto path = reserveDownloadPath(folder, name);
    if (!path) {
        logf(kNoFolder, name);
        webkit_download_cancel(t->download.get());
        return true;
    }
    t->destination = *path;
    // Marks the file as ours to remove while it is empty.
    t->reserved = true;
    // The empty file is our own reservation; WebKit writes over it.
    webkit_download_set_allow_overwrite(t->download.get(), TRUE);
    webkit_download_set_destination(t->download.get(), path->c_str());
    return true;
}

void Downloads::failed(Transfer* t, const char* message) {
    t->failed = true;
    logf(kFailed, message);
    if (t->reserved) {
        std::error_code ec;
        // Only a reservation that is still empty goes; a file that already holds data stays.
        if (fs::file_size(t->destination, ec) == 0 && !ec) fs::remove(t->destination, ec);
    }
}

void Downloads::finished(Transfer* t) {
    // "finished" also follows "failed".
    if (!t->failed) {
        logf(kSaved, t->destination.string());
        // Shown without callbacks, and the handle is not kept, so a click does nothing here.
        notifications_.show(kDoneTitle, t->destination.filename().string());
    }
    // Runs after success and failure alike and frees `t`, so nothing may use it afterwards.
    forget(t);
}

void Downloads::forget(Transfer* t) {
    auto it = std::find_if(transfers_.begin(), transfers_.end(), [&](const auto& p) { return p.get() == t; });
    if (it == transfers_.end()) return;
    // The handlers hold the raw pointer, so they go before the Transfer does.
    t->signals.disconnectAll();
    // Signal emission holds its own reference to the download.
    transfers_.erase(it);
}

}  // namespace ltn
