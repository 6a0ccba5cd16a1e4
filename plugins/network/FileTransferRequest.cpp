/*
 * Prepares what a file transfer sends and turns what it receives into text. headerValueText
 * decides which JSON values have a text form, for page headers and form params alike.
 * makeUploadBody puts the texts of multipartTextBefore and multipartTextAfter around the file's
 * segment, or sends the file alone when the page names its own Content-Type.
 */
#include "FileTransferRequest.hpp"

#include <cmath>
#include <cstdio>

#include "CurlHandles.hpp"
#include "TextEncodings.hpp"
#include "platform/Base64.hpp"
#include "platform/DataUrl.hpp"

namespace ltn {

namespace {

// Booleans, objects, lists, null and non-finite numbers have no text form and give nothing.
std::optional<std::string> headerValueText(const Value& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_integer()) return value.dump();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (!std::isfinite(d)) return std::nullopt;
        // Whole numbers print without a fraction or exponent, so 5.0 becomes "5". The bound keeps
        // the cast within the range of long long.
        if (d == std::trunc(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<long long>(d));
        char text[32];
        std::snprintf(text, sizeof text, "%.15g", d);
        return std::string(text);
    }
    return std::nullopt;
}

}  // namespace

void applyRequestHeaders(const Value* pageHeaders, HeaderList& headers) {
    if (!pageHeaders || !pageHeaders->is_object()) return;
    for (const auto& [name, given] : pageHeaders->items()) {
        if (!isHttpToken(name) || headerNamesEqual(name, "Content-Length")) continue;
        // Removed before the new values are checked, so a name whose values are all rejected ends
        // up absent, not with its earlier value.
        headers.remove(name);
        static const Value kNullText = "null";
        // Only a null given directly for the name becomes "null"; a null inside a list is skipped.
        const Value& value = given.is_null() ? kNullText : given;
        // A single value is wrapped as a list of one, so one loop serves both forms.
        const Value list = value.is_array() ? value : Value::array({value});
        std::string joined;
        bool any = false;
        for (const Value& element : list) {
            const std::optional<std::string> text = headerValueText(element);
            if (!text || !isSafeHeaderValue(*text)) continue;
            if (any) joined += ", ";
            joined += *text;
            any = true;
        }
        if (any) headers.set(name, std::move(joined));
    }
}

std::string multipartTextBefore(const Value* params, const UploadPart& part, std::uint64_t fileSize) {
    const std::string boundary = kFileTransferBoundary;
    std::string text;
    if (params && params->is_object()) {
        for (const auto& [key, value] : params->items()) {
            if (value.is_null() || key == kCookieParam) continue;
            // Params that are booleans, lists or objects have no text form and make no part.
            const std::optional<std::string> valueText = headerValueText(value);
            if (!valueText) continue;
            text += "--" + boundary + "\r\n";
            text += "Content-Disposition: form-data; name=\"" + key + "\"\r\n\r\n";
            text += *valueText + "\r\n";
        }
    }
    // The file part comes last and its header lines end with a blank line, so the file's bytes can
    // follow directly.
    text += "--" + boundary + "\r\n";
    text += "Content-Disposition: form-data; name=\"" + part.fileKey + "\"; filename=\"" + part.fileName + "\"\r\n";
    text += "Content-Type: " + part.mimeType + "\r\n";
    text += "Content-Length: " + std::to_string(fileSize) + "\r\n\r\n";
    return text;
}

// The leading line break ends the file's bytes, which bring none of their own. The "--" after the
// boundary marks the end of the whole form.
std::string multipartTextAfter() { return "\r\n--" + std::string(kFileTransferBoundary) + "--\r\n"; }

UploadBody makeUploadBody(const Value* params, const Value* pageHeaders, const UploadPart& part,
                          std::shared_ptr<const OpenedFile> file, std::shared_ptr<const Bytes> bytes) {
    UploadBody upload;
    upload.body = std::make_unique<SegmentedBodySource>();
    bool pageType = false;
    // Only the name counts: a Content-Type whose value is null or gets rejected still turns
    // multipart off.
    if (pageHeaders && pageHeaders->is_object())
        for (const auto& [name, value] : pageHeaders->items()) pageType = pageType || headerNamesEqual(name, "Content-Type");
    upload.multipart = !pageType;
    // Read before `file` is moved into the body. With neither source the size is 0 and the file
    // part stays empty.
    const std::uint64_t size = file ? file->size() : bytes ? bytes->size() : 0;
    if (upload.multipart) upload.body->appendText(multipartTextBefore(params, part, size));
    if (file) upload.body->appendFile(std::move(file));
    else upload.body->appendBytes(std::move(bytes));
    if (upload.multipart) upload.body->appendText(multipartTextAfter());
    return upload;
}

bool isBase64DataUrl(std::string_view source) {
    return source.starts_with("data:") && source.find("base64") != std::string_view::npos;
}

std::optional<Bytes> decodeBase64DataUrl(std::string_view source, bool& noComma) {
    const std::optional<DataUrl> url = parseDataUrl(source);
    noComma = !url;
    if (noComma) return std::nullopt;
    return base64Decode(url->payload, Base64Accepts::AlphabetAmidNoise);
}

std::string responseBodyText(const Bytes& body) {
    // Latin-1 gives every byte a character, so it can take whatever UTF-8 refuses.
    if (auto text = decodeText(body.data(), body.size(), TextEncoding::Utf8)) return *text;
    return decodeText(body.data(), body.size(), TextEncoding::Latin1).value_or(std::string());
}

std::optional<std::string> utf8BodyText(const Bytes& body) {
    return decodeText(body.data(), body.size(), TextEncoding::Utf8);
}

bool isHttpUrl(std::string_view url) {
    CurlUrl parsed(curl_url());
    // c_str() would end at an embedded NUL, and only the part before it would be judged.
    if (!parsed || url.find('\0') != std::string_view::npos) return false;
    // With no flags set, libcurl does not guess a missing scheme, so "example.org/a" is refused.
    if (curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) return false;
    char* scheme = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return false;
    // Copied because the text belongs to libcurl and has to go back through curl_free.
    const std::string text = scheme;
    curl_free(scheme);
    return text == "http" || text == "https";
}

}  // namespace ltn
