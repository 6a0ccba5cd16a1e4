#pragma once
// For end-to-end tests only (`--test-hooks`): answers the host's own dialogs
// the way a user would, by pressing one of their buttons, and says what the
// dialog showed.
#include <functional>
#include <optional>
#include <string>

#include "platform/Value.hpp"

typedef struct _GtkWidget GtkWidget;

namespace ltn {

// Waits (up to `timeoutMs`) for a window with a button labelled `button`
// (mnemonics ignored), presses it and answers {title, texts}; nothing when
// no such dialog came.
void answerDialog(const std::string& button, unsigned timeoutMs, std::function<void(std::optional<Value>)> done);

// The texts of the menus open over `root`'s window (a context menu), in
// order; empty when none is open.
Value openMenuTexts(GtkWidget* root);

// Waits for the print dialog, picks the printer that prints to a file,
// sets the PDF file to write and prints.
void answerPrintDialog(const std::string& pdfPath, unsigned timeoutMs, std::function<void(bool printed)> done);

}  // namespace ltn
