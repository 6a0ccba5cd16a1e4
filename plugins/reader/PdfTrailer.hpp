#pragma once
// Whether a file ends as a PDF does, read from its two ends only: a check
// that answers at once for a file of any size. Opening a file that does not
// (a header and a gigabyte of zeros) makes poppler scan the whole of it for
// objects.
#include <filesystem>

namespace ltn {

// In the last 1024 bytes, the last "startxref" names an offset inside the
// file, "%%EOF" follows it, and at that offset a cross-reference section
// starts ("xref", or the "N G obj" of a cross-reference stream).
bool hasPdfTrailer(const std::filesystem::path& path);

}  // namespace ltn
