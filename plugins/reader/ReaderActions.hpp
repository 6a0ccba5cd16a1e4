#pragma once
// What the document screen's toolbar does beyond the screen itself: the
// document opened in another application, or handed to the e-mail composer.
#include <cstdint>
#include <filesystem>

typedef struct _GtkWidget GtkWidget;

namespace ltn {

class LTNMailComposer;
class ReaderDocument;

// Files this large are not offered to the composer.
inline constexpr std::uint64_t kMailSizeLimit = 15728640;

// Whether any application opens PDFs.
bool canOpenWithOtherApps();
// A menu under `anchor` of the applications that open PDFs; a choice opens `file` in it.
void showOpenWithMenu(GtkWidget* anchor, const std::filesystem::path& file);

bool canMail(const ReaderDocument& document);
// A draft with the document attached (by path) and its name as the subject.
void mailDocument(LTNMailComposer& composer, const ReaderDocument& document);

}  // namespace ltn
