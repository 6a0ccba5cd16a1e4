#pragma once
// The window's own keys: Ctrl+R and F5 reload the page, Ctrl+Shift+I opens
// the inspector, Ctrl+Q quits. A GtkShortcutController in the capture phase,
// so the page cannot swallow them.
#include <functional>

typedef struct _GtkWindow GtkWindow;

namespace ltn {

struct WindowShortcutActions {
    std::function<void()> reload;
    std::function<void()> inspect;  // decides itself whether inspection is allowed
    std::function<void()> quit;
};

// The window owns the controller and the actions from here on.
void installWindowShortcuts(GtkWindow* window, WindowShortcutActions actions);

}  // namespace ltn
