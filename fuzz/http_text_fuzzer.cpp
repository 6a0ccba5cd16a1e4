// The HTTP plugin's text handling, both ways: what a page sends (header
// dictionaries, form and JSON data, multipart parts) and what a server
// answers (header fields, charsets, bodies). The first byte picks the part:
//   h<header lines "Name: value">               response header merging, request header lists
//   p<JSON dictionary>                           a page's header dictionary
//   f<JSON data>                                 form encoding of request data
//   x<text>\n<text>                              form escaping, UTF-16 key order
//   e<JSON [method, serializer, url, headers, data]>   the request encoders
//   m<name>\n<file name>\n<type>\n<bytes>\n...   multipart bodies, four lines a part
//   r<Content-Type>\n<status> <block size>\n<body>     response decoding
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.hpp"
#include "TextParts.hpp"
#include "platform/Base64.hpp"
#include "platform/Utf8.hpp"
#include "plugins/network/FormUrlEncoding.hpp"
#include "plugins/network/HttpHeaders.hpp"
#include "plugins/network/HttpRequestEncoders.hpp"
#include "plugins/network/HttpResponseDecoder.hpp"
#include "plugins/network/MultipartFormData.hpp"
#include "plugins/network/TextEncodings.hpp"

using namespace ltn;

namespace {

// Changes only the 26 ASCII capitals and leaves other bytes alone, so the result does not depend
// on the locale. The header checks use it as the key under which names differing only in case
// count as one.
std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Lines are split at "\n" alone, so one ending in "\r\n" still carries its "\r" here. Just one is
// removed; a second stays part of the text.
std::string_view withoutCarriageReturn(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// Only the front is trimmed, so blanks at the end of a header value stay part of it.
std::string_view trimmedFront(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    return text;
}

// Tells whether the text consists only of plain characters, the ones in `alsoAllowed` and complete
// escapes. The two digits must be upper case: "%2F" passes, while "%2f" and a "%" with fewer than
// two characters after it fail.
bool isFormEscaped(std::string_view text, std::string_view alsoAllowed) {
    static constexpr std::string_view kHex = "0123456789ABCDEF";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           std::string_view("-._~/?").find(c) != std::string_view::npos ||
                           alsoAllowed.find(c) != std::string_view::npos;
        if (plain) continue;
        if (c != '%' || i + 2 >= text.size() || kHex.find(text[i + 1]) == std::string_view::npos ||
            kHex.find(text[i + 2]) == std::string_view::npos)
            return false;
        i += 2;
    }
    return true;
}

// Undoes percent escapes independently of the code under test. Requiring the parse to stop exactly
// two characters on means both must be hex digits: "%41" gives "A", while "%4G" is copied as it
// stands.
std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned value = 0;
        if (text[i] == '%' && i + 2 < text.size() &&
            std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16).ptr == text.data() + i + 3) {
            out.push_back(static_cast<char>(value));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The whole body through read() in small pieces, as the engine pulls it.
Bytes readInPieces(HttpBodySource& body) {
    Bytes all;
    // Seven bytes is smaller than most boundaries and contents, so reads end in the middle of them
    // and the source has to resume where it stopped. A read of zero bytes is taken as the end, and
    // a failed read breaks the property.
    std::uint8_t piece[7];
    while (true) {
        const auto n = body.read(piece, sizeof piece);
        FUZZ_CHECK(n.has_value());
        if (*n == 0) break;
        all.insert(all.end(), piece, piece + *n);
    }
    return all;
}

// ---- header fields -----------------------------------------------------------

void headerLines(std::string_view text) {
    std::vector<HeaderField> fields;
    for (std::string_view line : fuzz::splitAll(text, '\n')) {
        line = withoutCarriageReturn(line);
        // `takeUntil` also moves `line` on to what follows the colon, so the order of these
        // statements matters. "A: 1" gives the name "A" and the value "1"; a line without a colon
        // becomes a name with an empty value.
        const std::string_view name = fuzz::takeUntil(line, ':');
        fields.emplace_back(std::string(name), std::string(trimmedFront(line)));
        (void)isHttpToken(name);
        (void)isSafeHeaderValue(line);
    }

    const std::vector<HeaderField> merged = mergeResponseHeaders(fields);
    std::set<std::string> names;
    // The insertion fails if the merge left two fields whose names differ only in case. Together
    // with the next check, the merged list holds each received name exactly once.
    for (const auto& [name, value] : merged) FUZZ_CHECK(names.insert(lowerAscii(name)).second);
    for (const auto& [name, value] : fields) FUZZ_CHECK(names.count(lowerAscii(name)) == 1);
    const Value dictionary = lowercasedHeaderDictionary(merged);
    // A smaller dictionary would mean that lowercasing made two merged fields collide and one
    // value was lost.
    FUZZ_CHECK(dictionary.size() == merged.size());
    if (!fields.empty()) {
        // Repeated fields are joined in the order they came.
        const std::string wanted = lowerAscii(fields.back().first);
        // Rebuilds the expected value by hand for the last field's name. The lines "A: 1", "B: 2"
        // and "a: 3" give "1, 3".
        std::string joined;
        // A flag is needed because `joined` may still be empty after the first value: an empty
        // value followed by "b" must give ", b".
        bool first = true;
        for (const auto& [name, value] : fields) {
            if (lowerAscii(name) != wanted) continue;
            if (!first) joined += ", ";
            joined += value;
            first = false;
        }
        const std::string* found = findHeader(merged, fields.back().first);
        FUZZ_CHECK(found && *found == joined);
    }

    // A request's list keeps one field per name, with the value set last.
    HeaderList list;
    // A plain model of the list, keyed by lowercased name, in which a later value overwrites an
    // earlier one.
    std::map<std::string, std::string> last;
    for (const auto& [name, value] : fields) {
        list.set(name, value);
        // The name was set just before, so this must change nothing; if "ignored" got in, the
        // comparison with `last` below could fail.
        list.setIfAbsent(name, "ignored");
        last[lowerAscii(name)] = value;
    }
    FUZZ_CHECK(list.fields().size() == last.size());
    if (fields.empty()) return;
    const std::string& name = fields.front().first;
    const std::string* value = list.find(name);
    FUZZ_CHECK(value && *value == last[lowerAscii(name)]);
    // Removes by the lowercased name but asks for the original spelling, so both calls have to
    // ignore case. `value` points into the list and is not used after this.
    list.remove(lowerAscii(name));
    FUZZ_CHECK(!list.has(name));
}

void pageHeaders(std::string_view text) {
    const JsonParseResult parsed = parseJson(text);
    if (!parsed.value) return;
    const Value& headers = *parsed.value;
    // An empty message means the headers were accepted. A value accepted without being an object
    // has no fields to look at.
    if (!checkPageHeaders(headers).empty() || !headers.is_object()) return;
    for (const auto& [name, value] : headers.items())
        FUZZ_CHECK(isHttpToken(name) && value.is_string() && isSafeHeaderValue(value.get_ref<const std::string&>()));
}

// ---- request data ------------------------------------------------------------

void formData(std::string_view text) {
    const JsonParseResult parsed = parseJson(text);
    if (!parsed.value) return;
    const Value& data = *parsed.value;
    (void)flattenFormFields(data);
    const std::string encoded = formUrlEncode(data);
    // "=" and "&" are allowed here because they separate the fields; anything else outside the
    // plain set must be escaped.
    FUZZ_CHECK(isFormEscaped(encoded, "=&"));
    // The URL already has a query, so appending must add exactly one separator character: "a=b"
    // makes it four characters longer. Empty form data must leave it unchanged.
    const std::string url = "https://example.invalid/form?x=1";
    const std::string withQuery = appendQueryToUrl(url, encoded);
    FUZZ_CHECK(withQuery.compare(0, url.size(), url) == 0);
    FUZZ_CHECK(withQuery.size() == url.size() + (encoded.empty() ? 0 : encoded.size() + 1));
}

void escaping(std::string_view text) {
    const std::string escaped = formPercentEscape(text);
    FUZZ_CHECK(isFormEscaped(escaped, ""));
    // Catches what the character check cannot: an input of "%41" left unescaped would look well
    // formed but decode to "A" instead of to itself.
    FUZZ_CHECK(percentDecoded(escaped) == text);

    std::string_view rest = text;
    // Without a line break `b` is empty, which still compares a text with the empty one. A sort
    // order must not put a text before itself, nor two texts each before the other.
    const std::string_view a = fuzz::takeUntil(rest, '\n');
    const std::string_view b = rest;
    FUZZ_CHECK(!utf16Less(a, a));
    FUZZ_CHECK(!(utf16Less(a, b) && utf16Less(b, a)));
}

// An ArrayBuffer argument as the bridge hands it to the plugin: bytes.
Value withBytes(const Value& data) {
    if (!data.is_object()) return data;
    // Only an object of the form {"LTNType": "ArrayBuffer", "data": "AQI="} is converted, here to
    // the bytes 1 and 2. Other values, and data that is not valid Base64, go on unchanged, so the
    // encoders also meet malformed wrappers.
    const auto type = data.find("LTNType");
    const auto text = data.find("data");
    if (type == data.end() || *type != "ArrayBuffer" || text == data.end() || !text->is_string()) return data;
    auto bytes = base64Decode(text->get_ref<const std::string&>());
    return bytes ? Value::binary(std::move(*bytes)) : data;
}

std::string stringAt(const Value& array, std::size_t index, const char* fallback) {
    // The length is tested before indexing, so a short array yields the fallback, as does an
    // element that is not a string.
    return index < array.size() && array[index].is_string() ? array[index].get<std::string>() : fallback;
}

void encodedRequest(std::string_view text) {
    const JsonParseResult parsed = parseJson(text);
    if (!parsed.value || !parsed.value->is_array()) return;
    const Value& wire = *parsed.value;
    const std::string method = stringAt(wire, 0, "POST");
    const std::string serializer = stringAt(wire, 1, "urlencoded");
    const std::string url = stringAt(wire, 2, "https://example.invalid/");
    const Value pageHeaders = wire.size() > 3 ? wire[3] : Value();
    const Value data = withBytes(wire.size() > 4 ? wire[4] : Value());

    HeaderList headers;
    // The defaults go in first, so a page header of the same name in whatever case replaces them,
    // as a later `set` wins.
    headers.set("User-Agent", "Fuzz/1.0");
    headers.set("Accept-Language", "en;q=1");
    if (checkPageHeaders(pageHeaders).empty() && pageHeaders.is_object())
        for (const auto& [name, value] : pageHeaders.items()) headers.set(name, value.get<std::string>());

    // The numbers depend only on the input's length and the calls made, so an input that breaks a
    // property does so again when replayed.
    std::uint32_t counter = static_cast<std::uint32_t>(text.size());
    const auto random = [&counter] { return counter = counter * 1664525u + 1013904223u; };
    EncodeOutcome outcome =
        encodeRequest(method, url, requestEncoderForName(serializer), data, std::move(headers), random);
    // Exactly one of the two must be present: a request without an error, or an error text without
    // a request.
    FUZZ_CHECK(outcome.request.has_value() == outcome.error.empty());
    if (!outcome.request) return;

    EncodedRequest& request = *outcome.request;
    // Nothing the page sent may break a header line.
    for (const auto& [name, value] : request.headers.fields())
        FUZZ_CHECK(isHttpToken(name) && isSafeHeaderValue(value));
    // Encoding may add to the end of the URL but must not alter what the page asked for.
    FUZZ_CHECK(request.url.compare(0, url.size(), url) == 0);
    if (isQueryStringMethod(method)) FUZZ_CHECK(!request.body);
    if (!request.body) return;
    const Bytes first = readInPieces(*request.body);
    // The announced size must match the bytes delivered, and after a rewind the same bytes must
    // come again, so nothing may be used up by the first reading.
    FUZZ_CHECK(first.size() == request.body->size());
    FUZZ_CHECK(request.body->rewind());
    FUZZ_CHECK(readInPieces(*request.body) == first);
}

// ---- multipart bodies --------------------------------------------------------

struct Part {
    std::string name;
    // Also decides the expected header block: one line without a file name, two lines with one.
    std::string fileName;  // none: a plain form part
    std::string type;
    Bytes bytes;
};

// Walks the body part by part: each header block has exactly its own lines,
// so no name or file name can add a header or end the block early.
void checkMultipartBody(const Bytes& bytes, const std::string& boundary, const std::vector<Part>& parts) {
    const std::string_view body(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // `substr` throws when `at` lies past the end. That cannot happen as long as `at` moves only
    // over text that has just been matched.
    const auto startsAt = [&](std::size_t at, std::string_view text) { return body.substr(at).starts_with(text); };
    std::size_t at = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // Only later parts begin with a line break, which ends the content before them. With the
        // boundary "b" the first opening is 5 characters long and the following ones 7.
        const std::string opening = (i == 0 ? "--" : "\r\n--") + boundary + "\r\n";
        FUZZ_CHECK(startsAt(at, opening));
        at += opening.size();
        const std::size_t lines = parts[i].fileName.empty() ? 1 : 2;
        for (std::size_t line = 0; line < lines; ++line) {
            const std::size_t end = body.find("\r\n", at);
            FUZZ_CHECK(end != std::string_view::npos);
            // The search stops at the first "\r\n" pair, so this finds a lone "\r" or "\n" that a
            // lenient reader could take for a line end.
            FUZZ_CHECK(body.substr(at, end - at).find_first_of("\r\n") == std::string_view::npos);
            at = end + 2;
        }
        FUZZ_CHECK(startsAt(at, "\r\n"));
        at += 2;
        const Bytes& content = parts[i].bytes;
        // The content is compared at its known length instead of searching for the next boundary,
        // so bytes that happen to look like a boundary do not confuse the walk.
        FUZZ_CHECK(startsAt(at, std::string_view(reinterpret_cast<const char*>(content.data()), content.size())));
        at += content.size();
    }
    if (!parts.empty()) {
        const std::string closing = "\r\n--" + boundary + "--\r\n";
        FUZZ_CHECK(startsAt(at, closing));
        at += closing.size();
    }
    // Nothing may follow the closing line. Without parts `at` is still 0, so the body must be
    // empty.
    FUZZ_CHECK(at == body.size());
}

void multipart(std::string_view text) {
    const std::vector<std::string_view> lines = fuzz::splitAll(text, '\n');
    std::vector<Part> parts;
    // An incomplete group at the end is dropped: seven lines make one part. As `splitAll` yields
    // no empty text after a final line break, a last part with empty content is dropped too.
    for (std::size_t i = 0; i + 3 < lines.size(); i += 4) {
        // The encoder refuses such types before it builds a part.
        if (!isSafeHeaderValue(lines[i + 2])) continue;
        parts.push_back({std::string(lines[i]), std::string(lines[i + 1]), std::string(lines[i + 2]),
                         bytesOf(lines[i + 3])});
    }

    std::uint32_t counter = static_cast<std::uint32_t>(text.size());
    const std::string boundary = MultipartFormData::makeBoundary([&counter] { return counter++ * 2654435761u; });
    MultipartFormData form(boundary);
    for (const Part& part : parts) {
        const std::string escaped = escapeMultipartName(part.name);
        // The length is given for the set of quote, "\r" and "\n"; one of these left in a name
        // could end the quoted text or the header line.
        FUZZ_CHECK(escaped.find_first_of(std::string_view("\"\r\n", 3)) == std::string::npos);
        // The form gets its own copy, so `parts` keeps the bytes that the finished body is
        // compared with.
        auto bytes = std::make_shared<const Bytes>(part.bytes);
        if (part.fileName.empty()) form.appendFormPart(part.name, std::move(bytes));
        else form.appendFilePart(part.name, part.fileName, part.type, std::move(bytes));
    }
    FUZZ_CHECK(form.empty() == parts.empty());
    FUZZ_CHECK(form.contentType() == "multipart/form-data; boundary=" + boundary);
    std::unique_ptr<SegmentedBodySource> body = form.finish();
    const Bytes all = body->readAll();
    FUZZ_CHECK(all.size() == body->size());
    checkMultipartBody(all, boundary, parts);
}

// ---- responses ---------------------------------------------------------------

std::vector<Bytes> inBlocks(std::string_view body, std::size_t blockSize) {
    std::vector<Bytes> blocks;
    // Zero means a single block. The added 1 keeps the step above zero for an empty body, which
    // yields no blocks at all. Five bytes in blocks of two give sizes 2, 2 and 1.
    if (blockSize == 0) blockSize = body.size() + 1;
    for (std::size_t at = 0; at < body.size(); at += blockSize) blocks.push_back(bytesOf(body.substr(at, blockSize)));
    return blocks;
}

void response(std::string_view text) {
    const std::string_view contentType = withoutCarriageReturn(fuzz::takeUntil(text, '\n'));
    std::string_view statusLine = fuzz::takeUntil(text, '\n');
    const std::string_view body = text;
    long status = 0;
    std::size_t blockSize = 0;
    const auto parsedStatus = std::from_chars(statusLine.data(), statusLine.data() + statusLine.size(), status);
    // Drops just what the number used: "200 4" leaves " 4", from which the block size is read.
    // When no number can be read, the variable keeps its 0.
    statusLine.remove_prefix(static_cast<std::size_t>(parsedStatus.ptr - statusLine.data()));
    statusLine = trimmedFront(statusLine);
    std::from_chars(statusLine.data(), statusLine.data() + statusLine.size(), blockSize);

    const Bytes joined = bytesOf(body);
    const std::optional<std::string> charset = charsetParameter(contentType);
    (void)lookupCharset(contentType);
    (void)lookupCharset(charset);
    (void)responseDecoderForType(contentType);
    for (TextEncoding encoding : kCharsetFallbackOrder) {
        const auto decoded = decodeText(joined.data(), joined.size(), encoding);
        if (decoded) FUZZ_CHECK(isValidUtf8(*decoded));
        // Latin-1 assigns a character to each of the 256 byte values, so decoding with it cannot
        // fail.
        if (encoding == TextEncoding::Latin1) FUZZ_CHECK(decoded.has_value());
    }
    if (const auto decoded = decodeWithCharsetRule(joined, charset)) FUZZ_CHECK(isValidUtf8(*decoded));

    // Blocks are read one after the other; Base64 carries leftover bytes over.
    FUZZ_CHECK(joinBlocks(inBlocks(body, blockSize)) == joined);
    // Base64 works on groups of three bytes. A block of four leaves one over, and encoding blocks
    // separately would put padding in the middle of the text.
    FUZZ_CHECK(base64EncodeBlocks(inBlocks(body, blockSize)) == base64Encode(joined));

    const bool acceptable = isAcceptableStatus(status);
    const DecodedResponse asText =
        decodeResponse(ResponseDecoder::Text, status, inBlocks(body, blockSize), contentType);
    FUZZ_CHECK(asText.accepted == (acceptable && asText.data.has_value()));
    // Without a charset parameter, a body that is already valid UTF-8 must come through unchanged
    // and not be read in another encoding.
    if (acceptable && !charset && isValidUtf8(body)) FUZZ_CHECK(asText.accepted && *asText.data == body);

    for (ResponseDecoder decoder : {ResponseDecoder::Binary, ResponseDecoder::RawBinary}) {
        const DecodedResponse decoded = decodeResponse(decoder, status, inBlocks(body, blockSize), contentType);
        // Unlike text, binary data cannot fail to decode, so the status alone decides.
        FUZZ_CHECK(decoded.accepted == acceptable);
        if (!acceptable) continue;
        // Raw bytes may come only from `RawBinary`. A result without them must carry the body as
        // Base64 text, whichever of the two decoders ran.
        if (decoded.bytes) FUZZ_CHECK(decoder == ResponseDecoder::RawBinary && *decoded.bytes == joined);
        else FUZZ_CHECK(decoded.data && *decoded.data == base64Encode(joined));
    }
}

}  // namespace

// The first byte chooses the part and is not passed on, so an empty input has nothing to choose
// with. Unlisted bytes, "h" among them, go to the header lines, so no non-empty input is wasted on
// an unknown letter.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text = fuzz::asText(data + 1, size - 1);
    switch (data[0]) {
    case 'p': pageHeaders(text); break;
    case 'f': formData(text); break;
    case 'x': escaping(text); break;
    case 'e': encodedRequest(text); break;
    case 'm': multipart(text); break;
    case 'r': response(text); break;
    default: headerLines(text); break;
    }
    return 0;
}
