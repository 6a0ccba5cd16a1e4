/*
 * Judges a file by small reads at two places: its tail, where the startxref offset is parsed, and
 * the spot that offset names, where a cross-reference must begin. The file is neither read whole
 * nor handed to a PDF parser.
 */
#include "PdfTrailer.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/FileDescriptor.hpp"

namespace ltn {

namespace {

constexpr std::size_t kTailBytes = 1024;

// Loops because one read may return less than asked. The result is shorter than `length` when the
// file ends or a read fails.
std::string readSpan(int fd, std::uint64_t offset, std::size_t length) {
    std::string out(length, '\0');
    std::size_t got = 0;
    while (got < length) {
        const auto n = readAt(fd, offset + got, reinterpret_cast<std::uint8_t*>(out.data() + got), length - got);
        if (!n || *n == 0) break;
        got += *n;
    }
    out.resize(got);
    return out;
}

std::size_t skipSpace(std::string_view text, std::size_t at) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    return at;
}

// Gives npos when there is no digit at all, so callers can tell a missing number from one that
// ends the text.
std::size_t skipDigits(std::string_view text, std::size_t at) {
    const std::size_t start = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    return at > start ? at : std::string_view::npos;
}

bool startsCrossReference(std::string_view text) {
    std::size_t at = skipSpace(text, 0);
    if (text.substr(at, 4) == "xref") return true;
    // Takes two numbers and then "obj": "12 0 obj" passes, while "12 obj" fails at the second
    // number.
    for (int number = 0; number < 2; ++number) {
        at = skipDigits(text, at);
        if (at == std::string_view::npos) return false;
        at = skipSpace(text, at);
    }
    return text.substr(at, 3) == "obj";
}

}  // namespace

bool hasPdfTrailer(const std::filesystem::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // A file of 5000 bytes is read from 3976 on; one of 1024 bytes or fewer is read whole.
    const std::uint64_t tailStart = size > kTailBytes ? size - kTailBytes : 0;
    const std::string tail = readSpan(fd.get(), tailStart, static_cast<std::size_t>(size - tailStart));
    const std::size_t keyword = tail.rfind("startxref");
    if (keyword == std::string::npos) return false;
    std::size_t at = skipSpace(tail, keyword + 9);
    const std::size_t end = skipDigits(tail, at);
    // Nineteen digits at most stay below 2^64, so stoull cannot throw for overflow.
    if (end == std::string::npos || end - at > 19) return false;
    const std::uint64_t offset = std::stoull(tail.substr(at, end - at));
    if (tail.find("%%EOF", end) == std::string::npos || offset >= size) return false;
    return startsCrossReference(readSpan(fd.get(), offset, 64));
}

}  // namespace ltn
