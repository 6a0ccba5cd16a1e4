/*
 * Builds a multipart/form-data body as a list of segments, so file contents can be streamed and
 * need not be loaded. Parts are appended in order through openPart, which writes the delimiter and
 * headers, and finish closes the body and gives it away. The Content-Type header must come from
 * the same object, because both use its boundary.
 */
#include "MultipartFormData.hpp"

#include <sys/random.h>

#include <cstdio>
#include <random>

namespace ltn {

MultipartFormData::MultipartFormData(std::string boundary)
    : boundary_(std::move(boundary)), body_(std::make_unique<SegmentedBodySource>()) {}

// Random values 0x1F and 0xABCD give "Boundary+0000001F0000ABCD": 25 characters and the
// terminator, which fit the 32 bytes.
std::string MultipartFormData::makeBoundary(const RandomSource& random) {
    char text[32];
    const std::uint32_t a = random();
    const std::uint32_t b = random();
    std::snprintf(text, sizeof text, "Boundary+%08X%08X", static_cast<unsigned>(a), static_cast<unsigned>(b));
    return text;
}

// A failed or short getrandom call falls back to the standard random device.
std::uint32_t MultipartFormData::secureRandom() {
    std::uint32_t value = 0;
    if (getrandom(&value, sizeof value, 0) == static_cast<ssize_t>(sizeof value)) return value;
    std::random_device device;
    return device();
}

namespace {
std::string filePartHeaders(std::string_view name, std::string_view fileName, std::string_view contentType) {
    return "Content-Disposition: form-data; name=\"" + escapeMultipartName(name) + "\"; filename=\"" +
           escapeMultipartName(fileName) + "\"\r\nContent-Type: " + std::string(contentType) + "\r\n";
}
}  // namespace

std::string MultipartFormData::contentType() const { return "multipart/form-data; boundary=" + boundary_; }

void MultipartFormData::appendFormPart(std::string_view name, std::shared_ptr<const Bytes> body) {
    appendPart("Content-Disposition: form-data; name=\"" + escapeMultipartName(name) + "\"\r\n", std::move(body));
}

void MultipartFormData::appendFilePart(std::string_view name, std::string_view fileName, std::string_view contentType,
                                       std::shared_ptr<const Bytes> body) {
    appendPart(filePartHeaders(name, fileName, contentType), std::move(body));
}

void MultipartFormData::appendFilePart(std::string_view name, std::string_view fileName, std::string_view contentType,
                                       std::shared_ptr<const OpenedFile> file) {
    openPart(filePartHeaders(name, fileName, contentType));
    body_->appendFile(std::move(file));
}

void MultipartFormData::appendPart(std::string headers, std::shared_ptr<const Bytes> body) {
    openPart(std::move(headers));
    body_->appendBytes(std::move(body));
}

// The line break before later delimiters ends the previous part's body, so the first part has
// none. The last one adds the blank line that separates headers from content.
void MultipartFormData::openPart(std::string headers) {
    body_->appendText((partCount_ == 0 ? "--" : "\r\n--") + boundary_ + "\r\n" + headers + "\r\n");
    ++partCount_;
}

// Moves the body out, so nothing may be appended afterwards. Without parts no closing delimiter is
// written.
std::unique_ptr<SegmentedBodySource> MultipartFormData::finish() {
    if (partCount_ > 0) body_->appendText("\r\n--" + boundary_ + "--\r\n");
    return std::move(body_);
}

// Keeps a name inside its quoted header value: a"b becomes a%22b, and line breaks cannot start a
// new header line.
std::string escapeMultipartName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        switch (c) {
        case '"': out += "%22"; break;
        case '\r': out += "%0D"; break;
        case '\n': out += "%0A"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

}  // namespace ltn
