#pragma once
// The request encoders a page chooses by serializer name: the URL, header
// fields and body the server will see.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "HttpBody.hpp"
#include "HttpHeaders.hpp"
#include "MultipartFormData.hpp"

namespace ltn {

enum class RequestEncoder { Form, Json, Text, Binary, Multipart };
// "json", "utf8", "raw" and "multipart" name their own encoders; anything
// else (and "default") is the form encoder.
RequestEncoder requestEncoderForName(std::string_view serializerName);

inline constexpr const char* kFormContentType = "application/x-www-form-urlencoded";
inline constexpr const char* kJsonContentType = "application/json";
inline constexpr const char* kTextContentType = "text/plain; charset=utf-8";
inline constexpr const char* kBinaryContentType = "application/octet-stream";

// GET, HEAD and DELETE carry their parameters in the URL.
bool isQueryStringMethod(std::string_view method);

struct EncodedRequest {
    std::string url;
    HeaderList headers;
    std::unique_ptr<HttpBodySource> body;  // none: the request has no body
};

struct EncodeOutcome {
    std::optional<EncodedRequest> request;
    std::string error;  // why the data cannot be encoded
};

// `headers` are the defaults with the page's headers over them. The page's
// Content-Type wins over an encoder's, except for multipart.
EncodeOutcome encodeRequest(std::string_view method, std::string url, RequestEncoder encoder, const Value& data,
                            HeaderList headers,
                            const MultipartFormData::RandomSource& random = MultipartFormData::secureRandom);

}  // namespace ltn
