#pragma once
// The page's alert, confirm and prompt, answered with a small GTK dialog
// modal to the window that hosts the requesting web view and titled with the
// application's name. Every dialog is answered exactly once: by its buttons,
// Enter, Escape, the window being closed, or the web view going away. A view
// that is in no window gets the cancel answer at once.
//
// Answers: alert → nothing; confirm → OK true, Cancel false; prompt → the
// field's text for OK (the default text when unedited), null for Cancel.
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace ltn {

// Takes over the script dialogs of `view` for the view's whole life.
void answerScriptDialogs(WebKitWebView* view, const std::string& title);

// The widget name the dialog windows carry, for tests that find them.
inline constexpr const char* kScriptDialogWidgetName = "ltn-script-dialog";

}  // namespace ltn
