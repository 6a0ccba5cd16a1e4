#pragma once
// The requests of file transfers: the page's headers, the multipart text
// around an uploaded file, data-URL sources and response text. Pure work on
// the page's values; any thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "HttpBody.hpp"
#include "HttpHeaders.hpp"
#include "platform/Value.hpp"

namespace ltn {

inline constexpr const char* kFileTransferBoundary = "+++++org.ashgrove.lanthorn.formBoundary";
// A params key whose value is sent as the request's only Cookie header.
inline constexpr const char* kCookieParam = "__cookie";

// The page's header dictionary over `headers`: each name replaces what is
// there (names compared without case); null is sent as "null", a list adds
// one value per element (joined with ", " on the wire), numbers by their
// decimal text; other elements, names that are not tokens and values that
// would break the line are left out. Content-Length is the body's own.
void applyRequestHeaders(const Value* pageHeaders, HeaderList& headers);

// The form part of an upload: the file key, file name and MIME type.
struct UploadPart {
    std::string fileKey = "file";
    std::string fileName = "image.jpg";
    std::string mimeType = "image/jpeg";
};

// The params parts and the file part's header lines, up to the file's bytes.
std::string multipartTextBefore(const Value* params, const UploadPart& part, std::uint64_t fileSize);
std::string multipartTextAfter();

// Multipart unless the page's headers name a Content-Type; the body streams
// from `file` or `bytes` (one of them), never joined in memory.
struct UploadBody {
    std::unique_ptr<SegmentedBodySource> body;
    bool multipart = false;
};
UploadBody makeUploadBody(const Value* params, const Value* pageHeaders, const UploadPart& part,
                          std::shared_ptr<const OpenedFile> file, std::shared_ptr<const Bytes> bytes);

// A "data:" source with "base64" in it.
bool isBase64DataUrl(std::string_view source);
// For a source isBase64DataUrl accepts: the bytes after the first comma
// (Base64Accepts::AlphabetAmidNoise); an empty text after the comma gives no
// bytes. Nothing when there is no comma (`noComma` set) or the Base64 does
// not decode.
std::optional<Bytes> decodeBase64DataUrl(std::string_view source, bool& noComma);

// UTF-8, or ISO-8859-1 when the bytes are not UTF-8.
std::string responseBodyText(const Bytes& body);
// UTF-8 only: nothing when the bytes are not UTF-8.
std::optional<std::string> utf8BodyText(const Bytes& body);

// An http or https URL libcurl can parse.
bool isHttpUrl(std::string_view url);

}  // namespace ltn
