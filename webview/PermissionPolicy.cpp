/*
 * Turns configured permission settings and remembered answers into a verdict for a page's request.
 * A setting of allow or deny settles its kind outright; prompt falls back to the remembered
 * answer, and a kind with neither stays open. decidePermission folds the kinds of one request into
 * a single verdict, and kindsToAsk lists the open ones. Both read through permissionSetting, so
 * they agree when given the same arguments.
 */
#include "PermissionPolicy.hpp"

#include "bridge/LTNSettings.hpp"
#include "platform/Log.hpp"

namespace ltn {

namespace {
constexpr const char* kInvalidSetting = "Invalid \"%@\" value \"%@\": asking the user instead (allow, deny or prompt).";
}

const char* permissionPreference(PermissionKind kind) {
    switch (kind) {
    case PermissionKind::Notification: return "NotificationPermission";
    case PermissionKind::Geolocation: return "GeolocationPermission";
    case PermissionKind::Camera: return "CameraPermission";
    case PermissionKind::Microphone: return "MicrophonePermission";
    case PermissionKind::Clipboard: return "ClipboardPermission";
    }
    // Reached only by a value outside the enum. The switch has no default, so compilers can warn
    // when a new kind lacks a case.
    return "";
}

const char* permissionPurpose(PermissionKind kind) {
    switch (kind) {
    case PermissionKind::Notification: return "show notifications";
    case PermissionKind::Geolocation: return "know your location";
    case PermissionKind::Camera: return "use your camera";
    case PermissionKind::Microphone: return "use your microphone";
    case PermissionKind::Clipboard: return "read the clipboard";
    }
    return "";
}

// Camera gives "LTNPermission.CameraPermission". Renaming a preference also changes this key, and
// answers saved under the old one are no longer found.
std::string rememberedPermissionKey(PermissionKind kind) {
    return std::string("LTNPermission.") + permissionPreference(kind);
}

// The match is exact, so "clipboard-write" gives no kind.
std::optional<PermissionKind> permissionKindNamed(std::string_view name) {
    if (name == "notifications") return PermissionKind::Notification;
    if (name == "geolocation") return PermissionKind::Geolocation;
    if (name == "camera") return PermissionKind::Camera;
    if (name == "microphone") return PermissionKind::Microphone;
    if (name == "clipboard-read") return PermissionKind::Clipboard;
    return std::nullopt;
}

PermissionSetting permissionSetting(const LTNSettings& prefs, PermissionKind kind) {
    const auto value = prefs.stringSettingForKey(permissionPreference(kind));
    // An unset preference prompts without a log line; only a value that is set but unknown is
    // logged.
    if (!value) return PermissionSetting::Prompt;
    const std::string v = lowercased(*value);
    if (v == "allow") return PermissionSetting::Allow;
    if (v == "deny") return PermissionSetting::Deny;
    if (v != "prompt") logf(kInvalidSetting, permissionPreference(kind), *value);
    return PermissionSetting::Prompt;
}

// Whenever decidePermission answers Ask for the same arguments, this list has at least one entry.
std::vector<PermissionKind> kindsToAsk(const std::vector<PermissionKind>& kinds, const LTNSettings& prefs,
                                       const RememberedPermission& remembered) {
    std::vector<PermissionKind> open;
    for (PermissionKind kind : kinds) {
        if (permissionSetting(prefs, kind) != PermissionSetting::Prompt) continue;
        if (remembered && remembered(kind).has_value()) continue;
        open.push_back(kind);
    }
    return open;
}

PermissionVerdict decidePermission(const std::vector<PermissionKind>& kinds, const LTNSettings& prefs,
                                   const RememberedPermission& remembered) {
    // Without this, an empty request would fall through the loop and be allowed.
    if (kinds.empty()) return PermissionVerdict::Deny;
    bool open = false;
    for (PermissionKind kind : kinds) {
        switch (permissionSetting(prefs, kind)) {
        case PermissionSetting::Deny: return PermissionVerdict::Deny;
        case PermissionSetting::Allow: break;
        case PermissionSetting::Prompt: {
            const std::optional<bool> answer = remembered ? remembered(kind) : std::nullopt;
            if (answer.has_value() && !*answer) return PermissionVerdict::Deny;
            // Keep looping: a later kind may still refuse. With the camera open and the microphone
            // set to deny, the verdict is Deny, not Ask.
            if (!answer.has_value()) open = true;
            break;
        }
        }
    }
    return open ? PermissionVerdict::Ask : PermissionVerdict::Allow;
}

}  // namespace ltn
