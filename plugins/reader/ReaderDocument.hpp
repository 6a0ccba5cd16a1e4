#pragma once
// One document the reader shows: the file, its open PDF and the state
// remembered from one opening to the next (page, bookmarks, file facts). The
// state lives in "Reader Metadata"; its file is named after the document's
// base name and a digest of its full path, so two files of the same name
// never share a page, bookmarks or thumbnails.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "PdfSource.hpp"
#include "ReaderState.hpp"

namespace ltn {

// Where the reader keeps what it writes; both app-private.
struct ReaderFolders {
    std::filesystem::path metadata;    // <data>/Reader Metadata
    std::filesystem::path thumbnails;  // <cache>/Reader Thumbnails
};

class ReaderDocument {
public:
    // A new upper-case UUID text.
    static std::string newGUID();
    // "%PDF" before the first NUL within the first 1024 bytes.
    static bool isPDF(const std::filesystem::path& path);
    static std::filesystem::path archiveFilePath(const ReaderFolders& folders, const std::filesystem::path& document);

    // The stored record, checked against the file (a changed file gets a new
    // identity and its page and bookmarks fitted to it), or a new record
    // written at once. Nothing when the file is not a PDF that opens with
    // the empty password or `password`, or when `cancellable` was cancelled
    // before the parse ended.
    static std::unique_ptr<ReaderDocument> withDocumentFilePath(const ReaderFolders& folders,
                                                                const std::filesystem::path& path,
                                                                const std::string& password = {},
                                                                GCancellable* cancellable = nullptr);

    const std::string& guid() const { return state_.fileGUID; }
    const std::filesystem::path& filePath() const { return filePath_; }
    std::string fileName() const { return filePath_.filename().string(); }
    const std::string& password() const { return password_; }
    int pageCount() const { return static_cast<int>(state_.pageCount); }
    int pageNumber() const { return static_cast<int>(state_.pageNumber); }
    std::uint64_t fileSize() const { return state_.fileSize; }
    double fileDate() const { return state_.fileDate; }
    double lastOpen() const { return state_.lastOpen; }
    const std::set<std::int64_t>& bookmarks() const { return state_.bookmarks; }
    const ReaderState& state() const { return state_; }
    const ReaderFolders& folders() const { return folders_; }

    // Clamped to 1 … pageCount.
    void setPageNumber(int page);
    void setLastOpenNow();
    bool isBookmarked(int page) const { return state_.bookmarks.count(page) > 0; }
    // Adds or removes the bookmark; true when the page is now bookmarked.
    bool toggleBookmark(int page);

    // The document opened for the main thread, and the bytes other threads open.
    PopplerDocument* pdfDocument() const { return document_.get(); }
    const std::shared_ptr<PdfSource>& source() const { return source_; }

    bool archiveDocumentProperties() const;
    // Refreshes page count, size and date from the file.
    void updateDocumentProperties();

private:
    ReaderDocument() = default;
    bool open(const std::string& password, GCancellable* cancellable);
    void fitToPageCount();

    ReaderFolders folders_;
    std::filesystem::path filePath_;
    std::string password_;
    ReaderState state_;
    std::shared_ptr<PdfSource> source_;
    PopplerDocumentPtr document_;
};

// A file's size and modification date (seconds since 2001-01-01 UTC).
struct FileFacts {
    std::uint64_t size = 0;
    double date = 0;
};
std::optional<FileFacts> fileFacts(const std::filesystem::path& path);

}  // namespace ltn
