#pragma once
// The one "Range: bytes=..." form media players send, for files of a known size.
#include <cstdint>
#include <optional>
#include <string_view>

namespace ltn {

struct ByteRange {
    enum class Kind { Whole, Partial, Unsatisfiable } kind = Kind::Whole;
    std::uint64_t first = 0;
    std::uint64_t last = 0;  // inclusive
    std::uint64_t length() const { return last - first + 1; }
};

// Whole for no header, several ranges or anything unreadable (the header is
// then ignored); Unsatisfiable when the range lies beyond the file.
ByteRange parseByteRange(std::optional<std::string_view> header, std::uint64_t fileSize);

}  // namespace ltn
