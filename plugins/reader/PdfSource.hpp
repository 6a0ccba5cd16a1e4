#pragma once
// One opened PDF file and the password that unlocks it. poppler's documents
// are not safe to share between threads, so every thread that reads pages
// opens its own PopplerDocument over this same file.
//
// Pages are read through streams over the opened file, never from a mapping:
// a mapped file that shrinks under the reader (another program, or the File
// service truncating it) raises SIGBUS in whatever touches the lost pages,
// while a read past the new end just ends, and poppler takes a short file for
// a damaged one. A private copy would cost the whole file again in memory or
// on disk for every document, however little of it is read.
#include <glib.h>

#include "platform/FileDescriptor.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

typedef struct _GCancellable GCancellable;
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
    // Opens the regular file; nothing when it cannot be read.
    static std::shared_ptr<PdfSource> file(const std::filesystem::path& path);
    PdfSource(const PdfSource&) = delete;
    PdfSource& operator=(const PdfSource&) = delete;

    // Tries the empty password first, then `password` (truncated). On success
    // the working password is kept for later opens (other threads). A
    // cancelled `cancellable` ends the parse at its next read, unopened.
    PopplerDocumentPtr open(const std::string& password, PdfOpenError* error = nullptr,
                            GCancellable* cancellable = nullptr);
    // Opens with the password that worked before; any thread.
    PopplerDocumentPtr reopen() const;
    bool needsPassword() const { return !workingPassword_.empty(); }
    // The size when the file was opened.
    std::size_t size() const { return size_; }
    // The file's bytes as they are now; nothing when it holds more than `limit`.
    std::optional<std::string> contents(std::size_t limit) const;

private:
    PdfSource(std::filesystem::path path, FileDescriptor fd, std::size_t size)
        : path_(std::move(path)), fd_(std::move(fd)), size_(size) {}
    PopplerDocumentPtr openWith(const char* password, GCancellable* cancellable, GError** error) const;

    std::filesystem::path path_;
    FileDescriptor fd_;
    std::size_t size_;
    std::string workingPassword_;
};

}  // namespace ltn
