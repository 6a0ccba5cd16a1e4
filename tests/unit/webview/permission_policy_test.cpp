/*
 * Pins down how a permission request becomes allow, deny or ask. One test feeds settings,
 * remembered answers and the requested kinds into decidePermission and, for an Ask verdict, also
 * checks which kinds kindsToAsk leaves for the prompt. The other ties each kind to its preference
 * name and store key, and samples the names that permissionKindNamed understands.
 */
#include <gtest/gtest.h>

#include <map>

#include "bridge/LTNSettings.hpp"
#include "webview/PermissionPolicy.hpp"

namespace ltn {
namespace {
using K = PermissionKind;
using V = PermissionVerdict;

TEST(PermissionPolicy, PreferencesAndRememberedAnswersDecide) {
    struct Case {
        std::map<std::string, std::string> prefs;
        std::map<K, bool> remembered;
        // One request can cover several kinds. With the camera allowed and the microphone unset
        // the verdict is Ask, and the microphone alone is left to ask about.
        std::vector<K> kinds;
        V verdict;
        std::vector<K> asked;
    } cases[] = {
        // The default is to ask.
        {{}, {}, {K::Notification}, V::Ask, {K::Notification}},
        {{{"NotificationPermission", "allow"}}, {}, {K::Notification}, V::Allow, {}},
        {{{"notificationpermission", "DENY"}}, {}, {K::Notification}, V::Deny, {}},
        {{{"GeolocationPermission", "prompt"}}, {}, {K::Geolocation}, V::Ask, {K::Geolocation}},
        // An unknown value asks rather than guess.
        {{{"ClipboardPermission", "yes please"}}, {}, {K::Clipboard}, V::Ask, {K::Clipboard}},
        // A remembered answer stands for the prompt...
        {{}, {{K::Notification, true}}, {K::Notification}, V::Allow, {}},
        {{}, {{K::Notification, false}}, {K::Notification}, V::Deny, {}},
        // ...but never over the configuration.
        {{{"NotificationPermission", "deny"}}, {{K::Notification, true}}, {K::Notification}, V::Deny, {}},
        {{{"NotificationPermission", "allow"}}, {{K::Notification, false}}, {K::Notification}, V::Allow, {}},
        // Camera and microphone together: any refusal refuses.
        {{{"CameraPermission", "allow"}, {"MicrophonePermission", "deny"}}, {}, {K::Camera, K::Microphone}, V::Deny, {}},
        {{{"CameraPermission", "allow"}}, {}, {K::Camera, K::Microphone}, V::Ask, {K::Microphone}},
        {{{"CameraPermission", "allow"}}, {{K::Microphone, true}}, {K::Camera, K::Microphone}, V::Allow, {}},
        {{}, {{K::Camera, false}}, {K::Camera, K::Microphone}, V::Deny, {K::Microphone}},
        // A request about nothing known is refused.
        {{}, {}, {}, V::Deny, {}},
    };
    for (const auto& c : cases) {
        LTNSettings prefs;
        for (const auto& [k, v] : c.prefs) prefs.setLanthornSetting(v, k);
        // Returns nullopt when no answer is stored. That must stay distinct from a stored false:
        // the first leads to a prompt, the second to a refusal.
        auto recall = [&](K kind) -> std::optional<bool> {
            auto it = c.remembered.find(kind);
            return it == c.remembered.end() ? std::nullopt : std::optional<bool>(it->second);
        };
        // front() on an empty vector is undefined, so the row without kinds needs its own label.
        SCOPED_TRACE(c.kinds.empty() ? "none" : permissionPreference(c.kinds.front()));
        EXPECT_EQ(decidePermission(c.kinds, prefs, recall), c.verdict);
        // The asked list is compared for Ask verdicts alone; in other rows it does not affect the
        // result.
        if (c.verdict == V::Ask) {
            EXPECT_EQ(kindsToAsk(c.kinds, prefs, recall), c.asked);
        }
    }
}

TEST(PermissionPolicy, EachKindHasItsOwnPreferenceAndStoreKey) {
    const K kinds[] = {K::Notification, K::Geolocation, K::Camera, K::Microphone, K::Clipboard};
    const char* names[] = {"NotificationPermission", "GeolocationPermission", "CameraPermission", "MicrophonePermission",
                           "ClipboardPermission"};
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        EXPECT_STREQ(permissionPreference(kinds[i]), names[i]);
        // The store key is the preference name behind a fixed prefix, so renaming a preference
        // also changes where its remembered answer is looked up.
        EXPECT_EQ(rememberedPermissionKey(kinds[i]), std::string("LTNPermission.") + names[i]);
        EXPECT_STRNE(permissionPurpose(kinds[i]), "");
    }
    EXPECT_EQ(permissionKindNamed("notifications"), K::Notification);
    EXPECT_EQ(permissionKindNamed("clipboard-read"), K::Clipboard);
    EXPECT_EQ(permissionKindNamed("midi"), std::nullopt);
}

}  // namespace
}  // namespace ltn
