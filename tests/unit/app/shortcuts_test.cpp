// The window's keys on a real GtkWindow; needs a display (ctest runs it
// under Xvfb).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "app/ShortcutPress.hpp"
#include "app/WindowShortcuts.hpp"

namespace ltn {
namespace {

bool triggerHas(GtkShortcutTrigger* trigger, guint keyval, GdkModifierType modifiers) {
    if (GTK_IS_ALTERNATIVE_TRIGGER(trigger)) {
        auto* alternative = GTK_ALTERNATIVE_TRIGGER(trigger);
        return triggerHas(gtk_alternative_trigger_get_first(alternative), keyval, modifiers) ||
               triggerHas(gtk_alternative_trigger_get_second(alternative), keyval, modifiers);
    }
    // Other kinds of trigger carry no key to compare, so they never match.
    if (!GTK_IS_KEYVAL_TRIGGER(trigger)) return false;
    auto* key = GTK_KEYVAL_TRIGGER(trigger);
    return gtk_keyval_trigger_get_keyval(key) == keyval && gtk_keyval_trigger_get_modifiers(key) == modifiers;
}

// Runs what the window's shortcut controller does for a key; false when no
// shortcut takes it.
bool press(GtkWidget* window, guint keyval, GdkModifierType modifiers, bool* capturing = nullptr) {
    return activateShortcut(
        window, [&](GtkShortcutTrigger* trigger) { return triggerHas(trigger, keyval, modifiers); }, capturing);
}

TEST(WindowShortcuts, EachKeyReachesItsAction) {
    if (!gtk_init_check()) GTEST_SKIP() << "no display";
    GtkWidget* window = gtk_window_new();
    // Each action appends its name and a space, so an action that ran twice would show as "reload
    // reload " and fail the comparison.
    std::string ran;
    installWindowShortcuts(GTK_WINDOW(window), {
        .reload = [&] { ran += "reload "; },
        .inspect = [&] { ran += "inspect "; },
        .quit = [&] { ran += "quit "; },
    });
    const auto control = GDK_CONTROL_MASK;
    const auto controlShift = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    // An empty action marks a key that the window must leave alone. Those rows differ from a real
    // shortcut by a missing modifier, or use a key with no action.
    const struct {
        guint keyval;
        GdkModifierType modifiers;
        const char* action;
    } keys[] = {
        {GDK_KEY_r, control, "reload "},
        {GDK_KEY_F5, GdkModifierType(0), "reload "},
        {GDK_KEY_i, controlShift, "inspect "},
        {GDK_KEY_q, control, "quit "},
        {GDK_KEY_r, GdkModifierType(0), ""},
        {GDK_KEY_i, control, ""},
        {GDK_KEY_w, control, ""},
    };
    for (const auto& k : keys) {
        // Cleared for each key, so that one key's action is not counted for the next.
        ran.clear();
        bool capturing = false;
        EXPECT_EQ(press(window, k.keyval, k.modifiers, &capturing), *k.action != '\0') << k.action;
        EXPECT_EQ(ran, k.action);
        if (*k.action) {
            EXPECT_TRUE(capturing) << "the page must not swallow the window's keys";
        }
    }
    gtk_window_destroy(GTK_WINDOW(window));
}

}  // namespace
}  // namespace ltn
