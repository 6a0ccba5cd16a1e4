#pragma once
// Alerts, confirmations and prompts of pages in the browser window.
#include <string>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitScriptDialog WebKitScriptDialog;

namespace ltn {

// Shows the dialog modal to `parent` and answers it exactly once, also when
// the dialog is closed without a button. True: the dialog was taken over
// (the "script-dialog" signal's return value).
bool runBrowserScriptDialog(WebKitScriptDialog* dialog, GtkWindow* parent, const std::string& title);

}  // namespace ltn
