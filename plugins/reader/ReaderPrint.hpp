#pragma once
// Printing a document through GTK's print dialog, each page fitted to the
// paper and drawn by poppler's printing path; long-edge duplex by default.
#include <filesystem>
#include <optional>
#include <string>

typedef struct _PopplerDocument PopplerDocument;
typedef struct _GtkWindow GtkWindow;

namespace ltn {

// With `exportTo` the pages go to that PDF file without a dialog (tests).
// False when printing failed to start.
bool printDocument(PopplerDocument* document, const std::string& jobName, GtkWindow* parent,
                   const std::optional<std::filesystem::path>& exportTo = std::nullopt);

}  // namespace ltn
