/*
 * Opens a PDF with Poppler and joins it to the state remembered on disk. `withDocumentFilePath` is
 * the only way to get a record: it checks the header, parses the file, reads its size and date,
 * and then either adopts the stored state or writes a first one. Later changes to page, bookmarks
 * or last opening stay in memory until `archiveDocumentProperties` is called.
 */
#include "ReaderDocument.hpp"

#include <gio/gio.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <poppler.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>

#include "platform/GObjectPtr.hpp"
#include "platform/Log.hpp"

namespace ltn {

namespace fs = std::filesystem;

std::string ReaderDocument::newGUID() {
    GCharPtr uuid(g_uuid_string_random());
    std::string text(uuid.get());
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

bool ReaderDocument::isPDF(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    char buffer[1024];
    in.read(buffer, sizeof buffer);
    // A file shorter than the buffer makes the read fail, yet `gcount` still gives the bytes that
    // arrived, so a 300-byte file is judged by its 300 bytes.
    const std::string_view head(buffer, static_cast<std::size_t>(in.gcount()));
    return head.substr(0, head.find('\0')).find("%PDF") != std::string_view::npos;
}

fs::path ReaderDocument::archiveFilePath(const ReaderFolders& folders, const fs::path& document) {
    std::error_code ec;
    // Links and ".." are resolved first, so different spellings of one path lead to the same state
    // file. If that fails, the path is used as given.
    fs::path full = fs::weakly_canonical(fs::absolute(document, ec), ec);
    if (ec) full = document;
    GCharPtr digest(g_compute_checksum_for_string(G_CHECKSUM_SHA256, full.c_str(), -1));
    g_mkdir_with_parents(folders.metadata.c_str(), 0700);
    // The first 16 hex digits of the digest go into the name: "report.pdf" becomes "report-",
    // those digits and ".plist".
    return folders.metadata / (document.stem().string() + "-" + std::string(digest.get(), 16) + ".plist");
}

std::optional<FileFacts> fileFacts(const fs::path& path) {
    GStatBuf st;
    if (g_stat(path.c_str(), &st) != 0) return std::nullopt;
    FileFacts facts;
    facts.size = static_cast<std::uint64_t>(st.st_size);
    // Shifts Unix time to the 2001 reference date and keeps the fraction: 500000000 nanoseconds
    // add 0.5.
    facts.date = static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9 - kReferenceDateOffset;
    return facts;
}

bool ReaderDocument::open(const std::string& password, GCancellable* cancellable) {
    source_ = PdfSource::file(filePath_);
    if (!source_) return false;
    document_ = source_->open(password, nullptr, cancellable);
    // A parse cut short by the cancellable may still have made a document.
    return document_ != nullptr && !g_cancellable_is_cancelled(cancellable);
}

std::unique_ptr<ReaderDocument> ReaderDocument::withDocumentFilePath(const ReaderFolders& folders, const fs::path& path,
                                                                     const std::string& password,
                                                                     GCancellable* cancellable) {
    // The file is checked every time: a stored record says nothing about
    // what the file holds now.
    if (!isPDF(path)) return nullptr;
    std::unique_ptr<ReaderDocument> record(new ReaderDocument());
    record->folders_ = folders;
    record->filePath_ = path;
    record->password_ = password;
    if (!record->open(password, cancellable)) return nullptr;
    // The file can vanish after it was parsed; without its facts no record is made.
    const auto facts = fileFacts(path);
    if (!facts) return nullptr;

    const fs::path archive = archiveFilePath(folders, path);
    if (auto stored = readReaderState(archive)) {
        record->state_ = *stored;
        if (!stored->hadGUID) record->state_.fileGUID = newGUID();
        // A changed file is another document: a fresh identity (and so a
        // fresh thumbnail folder), its page and bookmarks fitted to it.
        if (stored->fileSize != facts->size || std::fabs(stored->fileDate - facts->date) > 1e-3) {
            // The date comparison allows a millisecond, so rounding in a stored date is not taken
            // for a change.
            record->state_.fileGUID = newGUID();
        }
        // The refreshed facts and any new identity are not written here; they reach the disk with
        // the next `archiveDocumentProperties`.
        record->updateDocumentProperties();
        return record;
    }

    record->state_.fileGUID = newGUID();
    record->state_.pageNumber = 1;
    record->state_.pageCount = poppler_document_get_n_pages(record->document_.get());
    record->state_.lastOpen = 0;  // the reference date: never shown yet
    record->state_.fileDate = facts->date;
    record->state_.fileSize = facts->size;
    // A failed write is only logged: the document still opens, but its state may not be
    // remembered.
    if (!record->archiveDocumentProperties()) logf("[pdfviewer] cannot write %@", archive.string());
    return record;
}

void ReaderDocument::fitToPageCount() {
    // At least 1, because `std::clamp` needs a lower bound no greater than the upper. If a file
    // shrinks to 12 pages, page 40 becomes 12 and bookmarks 3, 12 and 40 become 3 and 12.
    const std::int64_t count = std::max<std::int64_t>(state_.pageCount, 1);
    state_.pageNumber = std::clamp<std::int64_t>(state_.pageNumber, 1, count);
    for (auto it = state_.bookmarks.begin(); it != state_.bookmarks.end();) {
        if (*it < 1 || *it > state_.pageCount) it = state_.bookmarks.erase(it);
        else ++it;
    }
}

void ReaderDocument::updateDocumentProperties() {
    if (document_) state_.pageCount = poppler_document_get_n_pages(document_.get());
    // When the file cannot be read, the previous size and date stay.
    if (auto facts = fileFacts(filePath_)) {
        state_.fileDate = facts->date;
        state_.fileSize = facts->size;
    }
    fitToPageCount();
}

void ReaderDocument::setPageNumber(int page) {
    state_.pageNumber = std::clamp<std::int64_t>(page, 1, std::max<std::int64_t>(state_.pageCount, 1));
}

void ReaderDocument::setLastOpenNow() {
    // `g_get_real_time` counts microseconds since 1970; the result is seconds from the 2001
    // reference date, as in `fileFacts`.
    state_.lastOpen = static_cast<double>(g_get_real_time()) / 1e6 - kReferenceDateOffset;
}

bool ReaderDocument::toggleBookmark(int page) {
    if (page < 1 || page > state_.pageCount) return false;
    // `erase` returns 1 when the bookmark existed, so it is now off and the answer is false. A
    // page out of range also gives false, with nothing changed.
    if (state_.bookmarks.erase(page)) return false;
    state_.bookmarks.insert(page);
    return true;
}

bool ReaderDocument::archiveDocumentProperties() const {
    // The path is derived anew from the same folder and file, so the state goes back to where
    // opening looked for it.
    return writeReaderState(archiveFilePath(folders_, filePath_), state_);
}

}  // namespace ltn
