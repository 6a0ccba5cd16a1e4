#pragma once
// What the application's configuration says about a page's permission
// requests: each kind is "allow", "deny" or "prompt" (the default), and a
// prompt's answer is remembered in the host store. No GTK here.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ltn {

class LTNSettings;

enum class PermissionKind { Notification, Geolocation, Camera, Microphone, Clipboard };
enum class PermissionSetting { Allow, Deny, Prompt };
enum class PermissionVerdict { Allow, Deny, Ask };

// "NotificationPermission", "GeolocationPermission", ...
const char* permissionPreference(PermissionKind kind);
// What the prompt says the application wants to do: "show notifications".
const char* permissionPurpose(PermissionKind kind);
// The host-store key of a remembered answer.
std::string rememberedPermissionKey(PermissionKind kind);

// The kind a Permissions API name ("notifications", "geolocation",
// "camera", "microphone", "clipboard-read") stands for.
std::optional<PermissionKind> permissionKindNamed(std::string_view name);

// An unknown value counts as "prompt" (and is logged).
PermissionSetting permissionSetting(const LTNSettings& prefs, PermissionKind kind);

// A request may name several kinds (camera and microphone together): any
// refusal refuses it, and it is allowed only when every kind is; otherwise
// the user is asked about the kinds still open.
using RememberedPermission = std::function<std::optional<bool>(PermissionKind)>;
PermissionVerdict decidePermission(const std::vector<PermissionKind>& kinds, const LTNSettings& prefs,
                                   const RememberedPermission& remembered);
// The kinds a prompt asks about (and whose answer it remembers).
std::vector<PermissionKind> kindsToAsk(const std::vector<PermissionKind>& kinds, const LTNSettings& prefs,
                                       const RememberedPermission& remembered);

}  // namespace ltn
