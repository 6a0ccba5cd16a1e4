// Paths a page names, confined to a root folder, and the Range header a
// media player sends for an application file. The first byte picks the
// function:
//   c<relative path>   confinedPath
//   n<file name>       isPlainFileName
//   w<path>            isWithin (relative texts are taken below the root)
//   r<file size>\n<Range header value>   parseByteRange
// The root is a fresh temporary folder with the shapes that make confinement
// hard; nothing is written anywhere else, and nothing is written at all once
// it is made.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "FuzzCheck.hpp"
#include "TextParts.hpp"
#include "platform/PathConfinement.hpp"
#include "webview/ByteRange.hpp"

using namespace ltn;
namespace fs = std::filesystem;

namespace {

fs::path gRoot;

void removeRoot() {
    std::error_code ec;
    fs::remove_all(gRoot, ec);
}

// A folder, a file, links that stay inside, one that leaves and one that
// leaves and comes back, a dangling link and a loop.
void makeRoot() {
    std::string pattern = (fs::temp_directory_path() / "ltn-fuzz-paths-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    gRoot = fs::canonical(pattern);
    std::atexit(removeRoot);
    fs::create_directories(gRoot / "www" / "css");
    if (FILE* f = std::fopen((gRoot / "www" / "index.html").c_str(), "w")) std::fclose(f);
    fs::create_directory_symlink("www", gRoot / "site");
    fs::create_directory_symlink("../..", gRoot / "www" / "up");
    fs::create_directory_symlink("/", gRoot / "system");
    fs::create_directory_symlink(gRoot / "www", gRoot / "system-back");
    fs::create_symlink("missing/file", gRoot / "dangling");
    fs::create_symlink("loop", gRoot / "loop");
}

bool hasParentSegment(std::string_view relative) {
    for (std::string_view segment : fuzz::splitAll(relative, '/'))
        if (segment == "..") return true;
    return false;
}

bool isCanonicalShape(const fs::path& path) {
    if (!path.is_absolute()) return false;
    for (const fs::path& part : path)
        if (part == "." || part == "..") return false;
    return true;
}

void confine(std::string_view relative) {
    const auto confined = confinedPath(gRoot, relative);
    if (relative.find('\0') != std::string_view::npos || hasParentSegment(relative)) {
        FUZZ_CHECK(!confined);
        return;
    }
    if (confined) {
        FUZZ_CHECK(isCanonicalShape(*confined));
        FUZZ_CHECK(isWithin(gRoot, *confined));
    }
    // Below the root, both helpers must draw the same line.
    if (!relative.empty() && relative.front() != '/')
        FUZZ_CHECK(confined.has_value() == isWithin(gRoot, gRoot / fs::path(std::string(relative))));
}

void plainName(std::string_view name) {
    if (!isPlainFileName(name)) return;
    FUZZ_CHECK(!name.empty() && name.find('/') == std::string_view::npos);
    // A name that is not one of the root's own links stays where it says.
    std::error_code ec;
    const fs::path below = gRoot / fs::path(std::string(name));
    if (fs::symlink_status(below, ec).type() == fs::file_type::not_found) {
        const auto confined = confinedPath(gRoot, name);
        FUZZ_CHECK(confined && *confined == below);
    }
}

void within(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return;
    const fs::path path(std::string{text});
    (void)isWithin(gRoot, path.is_absolute() ? path : gRoot / path);
}

void byteRange(std::string_view input) {
    const std::string_view sizeText = fuzz::takeUntil(input, '\n');
    std::uint64_t fileSize = 0;
    std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), fileSize);
    FUZZ_CHECK(parseByteRange(std::nullopt, fileSize).kind == ByteRange::Kind::Whole);
    const ByteRange range = parseByteRange(input, fileSize);
    if (range.kind == ByteRange::Kind::Partial) {
        FUZZ_CHECK(range.first <= range.last && range.last < fileSize);
        FUZZ_CHECK(range.length() >= 1 && range.length() <= fileSize);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    makeRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text = fuzz::asText(data + 1, size - 1);
    switch (data[0]) {
    case 'n': plainName(text); break;
    case 'w': within(text); break;
    case 'r': byteRange(text); break;
    default: confine(text); break;
    }
    return 0;
}
