#pragma once
// A multipart/form-data body: "--B\r\n" before the first part, "\r\n--B\r\n"
// between parts, header lines, an empty line, the part's bytes, and
// "\r\n--B--\r\n" at the end. Streamed from its pieces, never joined.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "HttpBody.hpp"

namespace ltn {

class MultipartFormData {
public:
    using RandomSource = std::function<std::uint32_t()>;

    explicit MultipartFormData(std::string boundary);

    // "Boundary+%08X%08X" from two independent 32-bit random numbers.
    static std::string makeBoundary(const RandomSource& random);
    static std::uint32_t secureRandom();

    void appendFormPart(std::string_view name, std::shared_ptr<const Bytes> body);
    void appendFilePart(std::string_view name, std::string_view fileName, std::string_view contentType,
                        std::shared_ptr<const Bytes> body);
    // A part read from the file while the body is sent.
    void appendFilePart(std::string_view name, std::string_view fileName, std::string_view contentType,
                        std::shared_ptr<const OpenedFile> file);

    bool empty() const { return partCount_ == 0; }
    const std::string& boundary() const { return boundary_; }
    std::string contentType() const;  // multipart/form-data; boundary=<B>
    // The whole body with its closing line; call once, after the last part.
    std::unique_ptr<SegmentedBodySource> finish();

private:
    void appendPart(std::string headers, std::shared_ptr<const Bytes> body);
    void openPart(std::string headers);  // the boundary line and the part's header lines
    std::string boundary_;
    std::unique_ptr<SegmentedBodySource> body_;
    std::size_t partCount_ = 0;
};

// Quoted names and file names cannot end their quotes or lines early:
// '"' becomes %22, CR %0D and LF %0A, as HTML forms do.
std::string escapeMultipartName(std::string_view name);

}  // namespace ltn
