#pragma once
// One mapped copy of a PDF file and the password that unlocks it. poppler's
// documents are not safe to share between threads, so every thread that
// reads pages opens its own PopplerDocument over these same bytes.
#include <glib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

typedef struct _PopplerDocument PopplerDocument;
typedef struct _PopplerPage PopplerPage;

namespace ltn {

struct PopplerDocumentUnref {
    void operator()(PopplerDocument* d) const;
};
struct PopplerPageUnref {
    void operator()(PopplerPage* p) const;
};
using PopplerDocumentPtr = std::unique_ptr<PopplerDocument, PopplerDocumentUnref>;
using PopplerPagePtr = std::unique_ptr<PopplerPage, PopplerPageUnref>;

// The password as handed to the PDF library: UTF-8 cut to at most 126 bytes,
// never inside a character.
std::string truncatedPassword(const std::string& password);

enum class PdfOpenError { None, Unreadable, NotParsable, Locked };

class PdfSource {
public:
    // Maps the file; nothing when it cannot be read.
    static std::shared_ptr<PdfSource> map(const std::filesystem::path& file);
    ~PdfSource();
    PdfSource(const PdfSource&) = delete;
    PdfSource& operator=(const PdfSource&) = delete;

    // Tries the empty password first, then `password` (truncated). On success
    // the working password is kept for later opens (other threads).
    PopplerDocumentPtr open(const std::string& password, PdfOpenError* error = nullptr);
    // Opens with the password that worked before; any thread.
    PopplerDocumentPtr reopen() const;
    bool needsPassword() const { return !workingPassword_.empty(); }
    std::size_t size() const;
    // The file's bytes as mapped when it was opened.
    GBytes* bytes() const { return bytes_; }

private:
    explicit PdfSource(GBytes* bytes) : bytes_(bytes) {}
    GBytes* bytes_;
    std::string workingPassword_;
};

}  // namespace ltn
