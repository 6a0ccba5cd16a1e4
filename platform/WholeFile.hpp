#pragma once
// A regular file read whole into memory: configuration, scripts, state,
// certificates, attachments. Anything else (directories, pipes, devices) is
// refused rather than read or waited on.
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace ltn {

constexpr std::uint64_t kAnyFileSize = std::numeric_limits<std::uint64_t>::max();

template <class Contents>
struct WholeFile {
    std::optional<Contents> contents;
    std::string error;  // why there are no contents
};

// Nothing when the file is missing, not a regular file, larger than
// `maxBytes` or unreadable.
WholeFile<std::string> readWholeFile(const std::filesystem::path& file, std::uint64_t maxBytes = kAnyFileSize);
WholeFile<std::vector<std::uint8_t>> readWholeFileBytes(const std::filesystem::path& file,
                                                        std::uint64_t maxBytes = kAnyFileSize);

}  // namespace ltn
