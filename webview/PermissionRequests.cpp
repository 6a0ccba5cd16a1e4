/*
 * Connects WebKit's permission signals to the permission policy and to a dialog for the cases the
 * policy leaves open. A request is mapped to its kinds and decided; it is then settled at once or
 * parked in prompts_ together with its dialog. The dialog's response comes back through answered,
 * which saves the choice in the host store and settles the parked request. State queries and the
 * initial notification permissions use the same policy and the same remembered answers, so a page
 * is told what a request would meet.
 */
#include "PermissionRequests.hpp"

#include <webkit/webkit.h>

#include <algorithm>

#include "DialogText.hpp"
#include "bridge/LTNPluginHost.hpp"
#include "bridge/LTNPresenter.hpp"
#include "platform/AppBundle.hpp"
#include "platform/GObjectPtr.hpp"
#include "platform/GtkNativeView.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"

namespace ltn {

namespace {
constexpr const char* kAnswered = "Permission %@ for %@";
constexpr const char* kQuestion = "%@ wants to %@";
constexpr const char* kExplanation = "Your answer is kept until the application's data is cleared.";

// The kinds one request is about; empty for requests no preference covers.
std::vector<PermissionKind> kindsOf(WebKitPermissionRequest* request) {
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return {PermissionKind::Notification};
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return {PermissionKind::Geolocation};
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return {PermissionKind::Clipboard};
    // One getUserMedia call can want both devices, which gives Camera and Microphone in that
    // order. If neither check holds, the list stays empty and handle refuses the request.
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        std::vector<PermissionKind> kinds;
        if (webkit_user_media_permission_is_for_video_device(media)) kinds.push_back(PermissionKind::Camera);
        if (webkit_user_media_permission_is_for_audio_device(media)) kinds.push_back(PermissionKind::Microphone);
        return kinds;
    }
    return {};
}

// Used for the log: both devices give "CameraPermission+MicrophonePermission".
std::string describe(const std::vector<PermissionKind>& kinds) {
    std::string text;
    for (PermissionKind kind : kinds) text += (text.empty() ? "" : "+") + std::string(permissionPreference(kind));
    return text.empty() ? "an unknown request" : text;
}

// Gives WebKit the final answer for the whole request, so call it once per request. The kinds
// serve only the log line.
void settle(WebKitPermissionRequest* request, bool allow, const std::vector<PermissionKind>& kinds) {
    if (allow) webkit_permission_request_allow(request);
    else webkit_permission_request_deny(request);
    logf(kAnswered, allow ? "allowed" : "denied", describe(kinds));
}
}  // namespace

// An open question: the request waiting for an answer and the dialog that asks it. The dialog's
// handler holds a raw pointer to this record, so the signals must be disconnected before the
// record is freed.
struct PermissionRequests::Prompt {
    PermissionRequests* owner;
    // Our own reference, because the answer comes long after the signal handler that delivered the
    // request has returned.
    GObjectPtr<WebKitPermissionRequest> request;
    std::vector<PermissionKind> kinds;  // all the request is about
    std::vector<PermissionKind> asked;  // the ones the answer is remembered for
    GObjectPtr<GtkWidget> dialog;  // kept valid even when its parent window destroys it
    SignalScope signals;
};

PermissionRequests::PermissionRequests(LTNPluginHost& host, WebKitWebView* view, WebKitWebContext* context,
                                       std::string appOrigin)
    : host_(host), view_(view), context_(context), appOrigin_(std::move(appOrigin)), store_(UserDefaults::host(host.appPaths())) {
    signals_.connect(view_, "permission-request",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer self) -> gboolean {
                         // Returning true tells WebKit that the request is taken care of, even
                         // when the answer is still to come from a dialog.
                         return static_cast<PermissionRequests*>(self)->handle(request);
                     }),
                     this);
    signals_.connect(view_, "query-permission-state",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPermissionStateQuery* query, gpointer self) -> gboolean {
                         return static_cast<PermissionRequests*>(self)->answerQuery(query);
                     }),
                     this);
    signals_.connect(context_, "initialize-notification-permissions",
                     G_CALLBACK(+[](WebKitWebContext* web, gpointer self) {
                         static_cast<PermissionRequests*>(self)->initializeNotificationPermissions(web);
                     }),
                     this);
}

PermissionRequests::~PermissionRequests() {
    // First of all, so that no new request can add to prompts_ while the loop below walks it.
    signals_.disconnectAll();
    // A page never waits for ever: open questions are refused.
    for (auto& prompt : prompts_) {
        settle(prompt->request.get(), false, prompt->kinds);
        if (prompt->dialog) {
            // Disconnected before the window goes, so that destroying it cannot call answered on
            // an owner that is being torn down.
            prompt->signals.disconnectAll();
            gtk_window_destroy(GTK_WINDOW(prompt->dialog.get()));
        }
    }
}

// A missing store, a missing entry and a value that is not a boolean all count as no answer, so
// the user is asked again.
std::optional<bool> PermissionRequests::remembered(PermissionKind kind) const {
    if (!store_) return std::nullopt;
    auto value = store_->get(rememberedPermissionKey(kind));
    if (value && value->is_boolean()) return value->get<bool>();
    return std::nullopt;
}

void PermissionRequests::initializeNotificationPermissions(WebKitWebContext* context) {
    if (appOrigin_.empty()) return;
    const auto verdict = decidePermission({PermissionKind::Notification}, host_.settings(),
                                          [this](PermissionKind k) { return remembered(k); });
    // An undecided origin goes in neither list; the page then has to ask, which leads to the
    // dialog.
    if (verdict == PermissionVerdict::Ask) return;
    WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(appOrigin_.c_str());
    GList* list = g_list_append(nullptr, origin);
    const bool allowed = verdict == PermissionVerdict::Allow;
    // The one origin goes into exactly one of the two lists, and the other is passed as null,
    // which is an empty GList.
    webkit_web_context_initialize_notification_permissions(context, allowed ? list : nullptr, allowed ? nullptr : list);
    // g_list_free releases the list nodes but not the origin they point to, so that reference is
    // dropped separately.
    g_list_free(list);
    webkit_security_origin_unref(origin);
}

bool PermissionRequests::answerQuery(WebKitPermissionStateQuery* query) {
    const char* name = webkit_permission_state_query_get_name(query);
    const auto kind = name ? permissionKindNamed(name) : std::nullopt;
    // False leaves a name we do not know to WebKit's own handling. The query has not been finished
    // at this point.
    if (!kind) return false;
    // Stays as it is for the Ask verdict: a real request would bring up the dialog.
    WebKitPermissionState state = WEBKIT_PERMISSION_STATE_PROMPT;
    switch (decidePermission({*kind}, host_.settings(), [this](PermissionKind k) { return remembered(k); })) {
    case PermissionVerdict::Allow: state = WEBKIT_PERMISSION_STATE_GRANTED; break;
    case PermissionVerdict::Deny: state = WEBKIT_PERMISSION_STATE_DENIED; break;
    case PermissionVerdict::Ask: break;
    }
    webkit_permission_state_query_finish(query, state);
    return true;
}

bool PermissionRequests::handle(WebKitPermissionRequest* request) {
    const std::vector<PermissionKind> kinds = kindsOf(request);
    auto recall = [this](PermissionKind k) { return remembered(k); };
    if (kinds.empty()) {
        // Requests no preference covers (pointer lock, device lists, media
        // keys, storage access) are refused.
        webkit_permission_request_deny(request);
        // There is no kind to name here, so the log gets the request's GObject type name instead.
        logf(kAnswered, "denied", G_OBJECT_TYPE_NAME(request));
        return true;
    }
    switch (decidePermission(kinds, host_.settings(), recall)) {
    case PermissionVerdict::Allow: settle(request, true, kinds); return true;
    case PermissionVerdict::Deny: settle(request, false, kinds); return true;
    case PermissionVerdict::Ask: ask(request, kinds); return true;
    }
    return true;
}

// Shows the question and returns without waiting; the request is settled later by answered or by
// the destructor.
void PermissionRequests::ask(WebKitPermissionRequest* request, std::vector<PermissionKind> kinds) {
    auto prompt = std::make_unique<Prompt>();
    prompt->owner = this;
    prompt->request = GObjectPtr<WebKitPermissionRequest>::retain(request);
    // Must come before kinds is moved from below. With the camera set to allow and the microphone
    // open, only the microphone is asked about.
    prompt->asked = kindsToAsk(kinds, host_.settings(), [this](PermissionKind k) { return remembered(k); });
    prompt->kinds = std::move(kinds);

    std::string purposes;
    // Joins the purposes as a sentence does: two give "use your camera and use your microphone",
    // and three would give "a, b and c".
    for (std::size_t i = 0; i < prompt->asked.size(); ++i) {
        if (i) purposes += i + 1 == prompt->asked.size() ? " and " : ", ";
        purposes += permissionPurpose(prompt->asked[i]);
    }
    LTNPresenter* presenter = host_.presenter();
    // With no presenter or no window yet, the dialog is shown without a parent.
    GtkWindow* parent = presenter && presenter->parentWindow() ? gtkWindow(presenter->parentWindow()) : nullptr;
    const std::string name = dialogText(host_.bundle().displayName(), kDialogTitleBytes, 1);
    const std::string question = dialogText(fmt(kQuestion, name, purposes));
    // The question goes in as an argument to "%s", so a percent sign in the application's name is
    // not read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", question.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", kExplanation);
    gtk_window_set_title(GTK_WINDOW(dialog), name.c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_Block", GTK_RESPONSE_REJECT);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_Allow", GTK_RESPONSE_ACCEPT);
    // Enter on the fresh dialog blocks; allowing takes a deliberate choice.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
    prompt->dialog = GObjectPtr<GtkWidget>::retain(dialog);
    prompt->signals.connect(dialog, "response", G_CALLBACK(+[](GtkDialog*, int response, gpointer data) {
                         auto* p = static_cast<Prompt*>(data);
                         // Stays empty for other responses, such as the window being closed, so
                         // that answered can tell a dismissal from a refusal.
                         std::optional<bool> answer;
                         if (response == GTK_RESPONSE_ACCEPT) answer = true;
                         else if (response == GTK_RESPONSE_REJECT) answer = false;
                         p->owner->answered(p, answer);
                     }),
                     prompt.get());
    // Stored before the dialog is shown, since answered looks the prompt up here. Moving the
    // unique_ptr leaves the Prompt at the same address, so the pointer given to the handler stays
    // good.
    prompts_.push_back(std::move(prompt));
    gtk_window_present(GTK_WINDOW(dialog));
}

void PermissionRequests::answered(Prompt* prompt, std::optional<bool> allow) {
    auto it = std::find_if(prompts_.begin(), prompts_.end(), [&](const auto& p) { return p.get() == prompt; });
    if (it == prompts_.end()) return;
    // Taken out of the list before anything else happens, so a second response for the same prompt
    // finds nothing and returns. The local owner keeps the record alive to the end of this
    // function.
    std::unique_ptr<Prompt> owned = std::move(*it);
    prompts_.erase(it);
    // Closing the dialog without a choice refuses this once and remembers nothing.
    if (allow.has_value() && store_) {
        // Saves the kinds that were asked about, not those the configuration had already allowed.
        // One answer covers them all: Block on a camera and microphone question stores false for
        // both.
        for (PermissionKind kind : owned->asked) store_->set(rememberedPermissionKey(kind), *allow);
    }
    // The kinds left out of the question were already allowed, so this one answer decides the
    // whole request.
    settle(owned->request.get(), allow.value_or(false), owned->kinds);
    owned->signals.disconnectAll();
    gtk_window_destroy(GTK_WINDOW(owned->dialog.get()));
}

}  // namespace ltn
