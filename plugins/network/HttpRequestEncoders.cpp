/*
 * Turns a page's data into the URL, headers and body of a request. The method decides first: for
 * GET, HEAD and DELETE the data goes into the query string and the encoder is ignored; otherwise
 * the encoder checks the shape of the data and builds the body. Each path ends in done() or in
 * failure() with a reason, so bad data is reported before anything is sent. Apart from multipart
 * with parts, a Content-Type the caller has set is kept.
 */
#include "HttpRequestEncoders.hpp"

#include "FormUrlEncoding.hpp"
#include "platform/Base64.hpp"

namespace ltn {

namespace {

std::unique_ptr<HttpBodySource> bodyOf(std::string text) {
    auto body = std::make_unique<SegmentedBodySource>();
    body->appendText(std::move(text));
    return body;
}

std::unique_ptr<HttpBodySource> bodyOf(Bytes bytes) {
    auto body = std::make_unique<SegmentedBodySource>();
    body->appendBytes(std::make_shared<const Bytes>(std::move(bytes)));
    return body;
}

// An outcome without a request means failure, and the text says why.
EncodeOutcome failure(std::string why) { return {std::nullopt, std::move(why)}; }

EncodeOutcome done(std::string url, HeaderList headers, std::unique_ptr<HttpBodySource> body) {
    EncodeOutcome outcome;
    outcome.request = EncodedRequest{std::move(url), std::move(headers), std::move(body)};
    return outcome;
}

// The four parallel arrays a page sends for a multipart body.
EncodeOutcome encodeMultipart(std::string url, const Value& data, HeaderList headers,
                              const MultipartFormData::RandomSource& random) {
    // No data still sends a body, an empty one labelled as a form, just as the form encoder does.
    if (data.is_null()) {
        headers.setIfAbsent("Content-Type", kFormContentType);
        return done(std::move(url), std::move(headers), bodyOf(std::string()));
    }
    if (!data.is_object()) return failure("Multipart data must be a dictionary of buffers, names, fileNames and types");
    // Gives a pointer into `data`, or null when the key is missing or is not an array, so one test
    // below covers both cases.
    const auto array = [&](const char* key) -> const Value* {
        auto it = data.find(key);
        return it != data.end() && it->is_array() ? &*it : nullptr;
    };
    const Value* buffers = array("buffers");
    const Value* names = array("names");
    const Value* fileNames = array("fileNames");
    const Value* types = array("types");
    if (!buffers || !names || !fileNames || !types)
        return failure("Multipart data must be a dictionary of buffers, names, fileNames and types");
    // The buffers set the number of parts. The other arrays may be longer, and their extra entries
    // are ignored: 2 buffers with 3 names make 2 parts, while 2 buffers with 1 type fail.
    const std::size_t count = buffers->size();
    if (names->size() < count || fileNames->size() < count || types->size() < count)
        return failure("Multipart data arrays differ in length");

    MultipartFormData form(MultipartFormData::makeBoundary(random));
    for (std::size_t i = 0; i < count; ++i) {
        const Value& buffer = (*buffers)[i];
        const Value& name = (*names)[i];
        const Value& fileName = (*fileNames)[i];
        if (!buffer.is_string() || !name.is_string()) return failure("Multipart part " + std::to_string(i) + " is malformed");
        auto bytes = base64Decode(buffer.get_ref<const std::string&>());
        if (!bytes) return failure("Multipart part " + std::to_string(i) + " is not valid Base64");
        auto shared = std::make_shared<const Bytes>(std::move(*bytes));
        // A null file name marks a plain form field. Its entry in `types` is not looked at, so it
        // may hold anything.
        if (fileName.is_null()) {
            form.appendFormPart(name.get_ref<const std::string&>(), std::move(shared));
            continue;
        }
        const Value& type = (*types)[i];
        if (!fileName.is_string() || !type.is_string()) return failure("Multipart part " + std::to_string(i) + " is malformed");
        // The type becomes part of a header line inside the body, where a line break would start a
        // new line.
        if (!isSafeHeaderValue(type.get_ref<const std::string&>()))
            return failure("Multipart part " + std::to_string(i) + " has a content type with CR, LF or NUL");
        form.appendFilePart(name.get_ref<const std::string&>(), fileName.get_ref<const std::string&>(),
                            type.get_ref<const std::string&>(), std::move(shared));
    }
    // Empty arrays end up the same as null data: an empty form body.
    if (form.empty()) {
        headers.setIfAbsent("Content-Type", kFormContentType);
        return done(std::move(url), std::move(headers), bodyOf(std::string()));
    }
    // Replaces a Content-Type from the caller, unlike the other encoders: the receiver needs the
    // boundary named here to split the body, and the caller cannot know it.
    headers.set("Content-Type", form.contentType());
    return done(std::move(url), std::move(headers), form.finish());
}

}  // namespace

// Names match exactly, case included. Whatever is not listed, an empty name too, falls back to
// Form rather than failing.
RequestEncoder requestEncoderForName(std::string_view name) {
    if (name == "json") return RequestEncoder::Json;
    if (name == "utf8") return RequestEncoder::Text;
    if (name == "raw") return RequestEncoder::Binary;
    if (name == "multipart") return RequestEncoder::Multipart;
    return RequestEncoder::Form;
}

// Compares case-sensitively, so "get" does not count and its data would go into a body.
bool isQueryStringMethod(std::string_view method) { return method == "GET" || method == "HEAD" || method == "DELETE"; }

EncodeOutcome encodeRequest(std::string_view method, std::string url, RequestEncoder encoder, const Value& data,
                            HeaderList headers, const MultipartFormData::RandomSource& random) {
    if (isQueryStringMethod(method)) {
        // A null body pointer means no body at all, which differs from the empty body that
        // bodyOf() makes from an empty string.
        if (data.is_null()) return done(std::move(url), std::move(headers), nullptr);
        if (!data.is_object()) return failure("Request parameters must be a dictionary");
        return done(appendQueryToUrl(std::move(url), formUrlEncode(data)), std::move(headers), nullptr);
    }

    switch (encoder) {
    case RequestEncoder::Form:
        // The form encoder always sends a body, empty without data.
        if (!data.is_null() && !data.is_object()) return failure("Form data must be a dictionary");
        headers.setIfAbsent("Content-Type", kFormContentType);
        return done(std::move(url), std::move(headers), bodyOf(formUrlEncode(data)));
    case RequestEncoder::Json:
        // Without data there is neither a body nor a Content-Type, unlike the form encoder.
        if (data.is_null()) return done(std::move(url), std::move(headers), nullptr);
        if (!data.is_object() && !data.is_array()) return failure("JSON data must be a dictionary or an array");
        // JSON has no type for raw bytes, so they are refused before the data is written out as
        // text.
        if (containsBytes(data)) return failure("JSON data cannot hold binary values");
        headers.setIfAbsent("Content-Type", kJsonContentType);
        return done(std::move(url), std::move(headers), bodyOf(dumpJson(data)));
    case RequestEncoder::Text: {
        if (data.is_null()) return done(std::move(url), std::move(headers), nullptr);
        // find() is called only on an object; other values get end() as a filler. The test below
        // checks is_object() again first, so the iterator is not used for them.
        auto text = data.is_object() ? data.find("text") : data.end();
        if (!data.is_object() || text == data.end() || !text->is_string())
            return failure("utf8 data must be a dictionary with a \"text\" string");
        headers.setIfAbsent("Content-Type", kTextContentType);
        return done(std::move(url), std::move(headers), bodyOf(text->get<std::string>()));
    }
    case RequestEncoder::Binary:
        if (data.is_null()) return done(std::move(url), std::move(headers), nullptr);
        if (!data.is_binary()) return failure("raw data must be binary (an ArrayBuffer)");
        headers.setIfAbsent("Content-Type", kBinaryContentType);
        // Copies the bytes, since `data` is const and belongs to the caller; the body then owns
        // its copy and may outlive `data`.
        return done(std::move(url), std::move(headers), bodyOf(Bytes(data.get_binary())));
    case RequestEncoder::Multipart: return encodeMultipart(std::move(url), data, std::move(headers), random);
    }
    // Reached only when `encoder` holds a value outside the cases above, as each of them returns.
    return failure("Unknown encoder");
}

}  // namespace ltn
