#pragma once
// The remembered state of one document and its file form: a binary property
// list in the keyed-archive layout whose root object is a "ReaderDocument"
// with the seven keys below.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ltn {

struct ReaderState {
    std::string fileGUID;          // "FileGUID", upper-case UUID text
    double fileDate = 0;           // "FileDate", seconds since 2001-01-01 UTC
    std::int64_t pageCount = 0;    // "PageCount"
    std::int64_t pageNumber = 1;   // "PageNumber", 1-based
    std::set<std::int64_t> bookmarks;  // "Bookmarks", an index set of pages
    std::uint64_t fileSize = 0;    // "FileSize"
    double lastOpen = 0;           // "LastOpen", seconds since 2001-01-01 UTC
    bool hadGUID = true;           // false when the stored record had no "FileGUID"
};

// Seconds between 1970-01-01 and the archive's reference date 2001-01-01 (UTC).
inline constexpr double kReferenceDateOffset = 978307200.0;

std::vector<char> encodeReaderState(const ReaderState& state);
// Nothing for anything that is not such an archive. Unknown keys are
// skipped; missing "Bookmarks" give an empty set.
std::optional<ReaderState> decodeReaderState(const char* data, std::size_t size);

// Reads a state file; nothing when it is missing, unreadable or damaged.
std::optional<ReaderState> readReaderState(const std::filesystem::path& file);
// Writes through a temporary file and a rename, so a crash leaves the old or
// the new state, never half of one.
bool writeReaderState(const std::filesystem::path& file, const ReaderState& state);

}  // namespace ltn
