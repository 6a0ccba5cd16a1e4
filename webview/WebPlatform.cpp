/*
 * Adds desktop integration to a web view: storage features, spell checking, notifications,
 * permissions, downloads, a trimmed context menu and the dark colour scheme. The constructor
 * builds the helper objects and connects the view's signals, whose handlers return true when they
 * have dealt with the event themselves. Page notifications live in pageNotifications_ from the
 * time they are shown until WebKit reports them closed. willNavigate works through the process
 * environment, so it has to run before the web process it is meant for starts.
 */
#include "WebPlatform.hpp"

#include <webkit/webkit.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "DesktopNotifications.hpp"
#include "Downloads.hpp"
#include "PermissionRequests.hpp"
#include "WebPlatformRules.hpp"
#include "bridge/LTNDeveloperOptions.hpp"
#include "bridge/LTNPluginHost.hpp"
#include "bridge/LTNPresenter.hpp"
#include "bridge/LTNSettings.hpp"
#include "platform/AppBundle.hpp"
#include "platform/GObjectPtr.hpp"
#include "platform/GtkNativeView.hpp"
#include "platform/Log.hpp"

namespace ltn {

namespace {
// JavaScriptCore takes its options from environment variables that start with JSC_, so the name
// has to match exactly.
constexpr const char* kSharedMemoryOption = "JSC_useSharedArrayBuffer";
constexpr const char* kMissingFeature = "This WebKit has no \"%@\" feature";
// Off by default in WebKitGTK; the application's pages get them.
constexpr const char* kStorageFeatures[] = {"StorageAPI", "StorageAPIEstimate", "FileSystem", "FileSystemWritableStream",
                                            "AccessHandle"};

// Features are looked up by identifier at run time, because the set differs between WebKit builds.
// One that is missing is logged and the others are still switched on.
void enableFeatures(WebKitSettings* settings) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (const char* wanted : kStorageFeatures) {
        bool found = false;
        for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
            WebKitFeature* feature = webkit_feature_list_get(features, i);
            if (std::strcmp(webkit_feature_get_identifier(feature), wanted) != 0) continue;
            webkit_settings_set_feature_enabled(settings, feature, TRUE);
            found = true;
            break;
        }
        if (!found) logDetail(fmt(kMissingFeature, wanted));
    }
    // The features found above belong to this list, so it is released only after the last use of
    // them.
    webkit_feature_list_unref(features);
}
}  // namespace

// Ties a page's notification to the one on the desktop. Callbacks and the signal handler hold its
// raw address, so it lives on the heap and stays put when the list grows.
struct WebPlatform::PageNotification {
    WebPlatform* owner;
    GObjectPtr<WebKitNotification> notification;
    DesktopNotifications::Handle handle = 0;
    SignalScope signals;
};

void WebPlatform::prepareContext(WebKitWebContext* context, const LTNSettings& prefs) {
    std::vector<std::string> names;
    for (const char* const* n = g_get_language_names(); *n; ++n) names.emplace_back(*n);
    const std::vector<std::string> languages = spellCheckingLanguages(names);
    // Holds bare pointers into the strings of languages, which therefore has to outlive the call
    // below.
    std::vector<const char*> list;
    for (const auto& l : languages) list.push_back(l.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
    // The terminating null counts as one entry, so a size of 1 means that no language was found
    // and WebKit's own choice is left alone.
    if (list.size() > 1) webkit_web_context_set_spell_checking_languages(context, list.data());
    // The first page is taken to be the application's own, so the option is set for it here.
    willNavigate(prefs, true);
}

void WebPlatform::willNavigate(const LTNSettings& prefs, bool toOwnOrigin) {
    // Without the preference the environment is left untouched, including a value set from
    // outside.
    if (!crossOriginIsolatedPreference(prefs)) return;
    // Read by each web process as it starts; a process WebKit starts for a
    // foreign page (a cross-site navigation swaps processes) must not have it.
    const char* wanted = toOwnOrigin ? "1" : "0";
    const char* current = g_getenv(kSharedMemoryOption);
    // Written only on a change: going from an own page to a foreign one turns "1" into "0", while
    // moving between own pages writes nothing.
    if (!current || std::strcmp(current, wanted) != 0) g_setenv(kSharedMemoryOption, wanted, TRUE);
}

WebPlatform::WebPlatform(LTNPluginHost& host, WebKitWebView* view, WebKitWebContext* context, WebKitSettings* settings,
                         std::string appOrigin)
    : host_(host),
      view_(view),
      settings_(settings) {
    enableFeatures(settings);
    // Created before the downloads, which are handed a reference to it.
    notifications_ = std::make_unique<DesktopNotifications>(host.bundle().displayName(), host.bundle().identifier());
    permissions_ = std::make_unique<PermissionRequests>(host, view, context, std::move(appOrigin));
    downloads_ = std::make_unique<Downloads>(host, view, *notifications_);

    signals_.connect(view, "show-notification", G_CALLBACK(+[](WebKitWebView*, WebKitNotification* n, gpointer self) -> gboolean {
                         return static_cast<WebPlatform*>(self)->showNotification(n);
                     }),
                     this);
    signals_.connect(view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer self) -> gboolean {
                         // Navigation and new-window decisions give false here and keep WebKit's
                         // default handling. The type check also guards the cast in
                         // decideResponse, which fits response decisions only.
                         return type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE && static_cast<WebPlatform*>(self)->decideResponse(d);
                     }),
                     this);
    signals_.connect(view, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer self) -> gboolean {
                         return static_cast<WebPlatform*>(self)->trimContextMenu(menu);
                     }),
                     this);
    followColorScheme();
}

WebPlatform::~WebPlatform() {
    // The view and the settings object may outlive this, so their handlers, which carry a pointer
    // to it, go first.
    signals_.disconnectAll();
    for (auto& p : pageNotifications_) {
        // The "closed" handler erases from pageNotifications_. With it disconnected, closing a
        // notification cannot change the list under this loop.
        p->signals.disconnectAll();
        notifications_->withdraw(p->handle);
    }
    // Null when followColorScheme found no schema or no key.
    if (interfaceSettings_) g_object_unref(interfaceSettings_);
}

// ---- notifications -------------------------------------------------------------

bool WebPlatform::showNotification(WebKitNotification* notification) {
    auto record = std::make_unique<PageNotification>();
    record->owner = this;
    record->notification = GObjectPtr<WebKitNotification>::retain(notification);
    // Taken before record is moved into the list at the end; the callbacks and the signal use this
    // pointer from then on.
    PageNotification* p = record.get();
    DesktopNotifications::Callbacks callbacks;
    callbacks.clicked = [this, p] {
        LTNPresenter* presenter = host_.presenter();
        // Brings the window forward before the page hears of the click, so whatever the page does
        // in response can be seen.
        if (presenter && presenter->parentWindow()) gtk_window_present(gtkWindow(presenter->parentWindow()));
        webkit_notification_clicked(p->notification.get());
    };
    // The page hears "close"; our "closed" handler then forgets it.
    callbacks.closed = [p] { webkit_notification_close(p->notification.get()); };
    const char* title = webkit_notification_get_title(notification);
    // Either text may be null, and a std::string must not be built from a null pointer, hence the
    // fallbacks below.
    const char* body = webkit_notification_get_body(notification);
    record->handle = notifications_->show(title ? title : "", body ? body : "", std::move(callbacks));
    p->signals.connect(notification, "closed", G_CALLBACK(+[](WebKitNotification*, gpointer data) {
                         auto* shown = static_cast<PageNotification*>(data);
                         auto& list = shown->owner->pageNotifications_;
                         auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.get() == shown; });
                         // Already forgotten, so there is nothing left to withdraw.
                         if (it == list.end()) return;
                         // Moved out before the erase, which would otherwise free the record while
                         // its handle and owner are still needed below.
                         std::unique_ptr<PageNotification> gone = std::move(*it);
                         list.erase(it);
                         gone->signals.disconnectAll();
                         gone->owner->notifications_->withdraw(gone->handle);
                     }),
                     p);
    pageNotifications_.push_back(std::move(record));
    return true;
}

// ---- attachments -------------------------------------------------------------------

bool WebPlatform::decideResponse(WebKitPolicyDecision* decision) {
    auto* responseDecision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(responseDecision);
    SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
    char* disposition = nullptr;
    // Soup splits off the parameters, so "Attachment; filename=a.pdf" yields "Attachment", which
    // the comparison without case accepts.
    const bool attachment = headers && soup_message_headers_get_content_disposition(headers, &disposition, nullptr) &&
                            disposition && g_ascii_strcasecmp(disposition, "attachment") == 0;
    // Still null when there were no headers to parse, which g_free accepts.
    g_free(disposition);
    if (!attachment && webkit_response_policy_decision_is_mime_type_supported(responseDecision)) return false;
    if (!attachment && !webkit_response_policy_decision_is_main_frame_main_resource(responseDecision)) return false;
    webkit_policy_decision_download(decision);
    return true;
}

// ---- context menu ------------------------------------------------------------------

bool WebPlatform::trimContextMenu(WebKitContextMenu* menu) {
    // Developer mode and the inspector setting are separate inputs: the first comes from the
    // host's options, the second from the view's WebKit settings.
    const bool developer = host_.developerOptions().developerMode;
    const bool inspector = webkit_settings_get_enable_developer_extras(settings_);
    std::vector<ContextMenuEntry> entries;
    std::vector<WebKitContextMenuItem*> items;
    // Only collects at first. Removing items here would change the list being walked, and the rule
    // needs the whole menu to judge the entries.
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        items.push_back(item);
        entries.push_back({static_cast<int>(webkit_context_menu_item_get_stock_action(item)),
                           webkit_context_menu_item_is_separator(item) != FALSE});
    }
    const std::vector<bool> kept = keptContextMenuEntries(entries, developer, inspector);
    // kept, entries and items share one index, so an entry must be added to both lists above or to
    // neither.
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!kept[i]) webkit_context_menu_remove(menu, items[i]);
    }
    // Nothing left: no menu at all.
    return webkit_context_menu_get_n_items(menu) == 0;
}

// ---- the desktop's dark preference -------------------------------------------------

void WebPlatform::followColorScheme() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    // g_settings_new aborts the program when the schema is not installed, as on desktops without
    // the GNOME schemas, so it is looked up first.
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
    if (!schema) return;
    // Older schemas lack this key, and reading a key that does not exist aborts as well.
    const bool hasKey = g_settings_schema_has_key(schema, "color-scheme");
    g_settings_schema_unref(schema);
    if (!hasKey) return;
    interfaceSettings_ = g_settings_new("org.gnome.desktop.interface");
    // It captures nothing, so the plus sign turns it into a plain function pointer that serves
    // both the direct call and the signal.
    auto apply = +[](GSettings* s, const char*, gpointer) {
        GCharPtr scheme(g_settings_get_string(s, "color-scheme"));
        // WebKit answers prefers-color-scheme from GTK's dark preference.
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                     scheme && std::strcmp(scheme.get(), "prefer-dark") == 0, nullptr);
    };
    // Called once by hand, so the current scheme applies without waiting for a change.
    apply(interfaceSettings_, nullptr, nullptr);
    signals_.connect(interfaceSettings_, "changed::color-scheme", G_CALLBACK(apply), this);
}

}  // namespace ltn
