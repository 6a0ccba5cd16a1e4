/*
 * Pins the exact bytes that leave and enter the network plugin: form, JSON, text, raw and
 * multipart request bodies, decoded response bodies, and default header values. Request tests pass
 * a method, encoder, data and headers to encodeRequest, then compare the resulting headers and
 * body, or expect an error in place of a request. Response tests go the other way, from status,
 * bytes and content type to data or error text. Random numbers and environment variables are
 * supplied by the tests, so results do not depend on the host.
 */
#include <gtest/gtest.h>

#include "HttpTestApp.hpp"
#include "plugins/network/DefaultRequestHeaders.hpp"
#include "plugins/network/FormUrlEncoding.hpp"
#include "plugins/network/HttpRequestEncoders.hpp"
#include "plugins/network/HttpBody.hpp"
#include "plugins/network/HttpResponseDecoder.hpp"
#include "plugins/network/MultipartFormData.hpp"
#include "platform/Base64.hpp"

namespace ltn {
namespace {
using test::ScopedEnvironment;

std::string bodyText(HttpBodySource* body) {
    if (!body) return "<none>";
    Bytes all = static_cast<SegmentedBodySource*>(body)->readAll();
    return std::string(all.begin(), all.end());
}

// The parsed value is dereferenced without a check, so pass only well-formed JSON.
Value parse(const char* json) { return *parseJson(json).value; }

// Nested names are flattened before escaping: "a":[1,2] becomes a[]=1 and a[]=2, "c":{"d":..}
// becomes c[d], and the brackets are then written as %5B and %5D. Null leaves a bare name with no
// equals sign, booleans become 1 and 0, and empty objects and arrays vanish. Slash and question
// mark stay unescaped, while a space is %20 and never a plus.
TEST(FormEncoding, FlattensSortsAndEscapesLikeTheFixture) {
    struct Case {
        const char* data;
        const char* encoded;
    } cases[] = {
        {R"({"b":1,"a":[1,2],"c":{"d":"x y"}})", "a%5B%5D=1&a%5B%5D=2&b=1&c%5Bd%5D=x%20y"},
        {R"({"v":"a/b?c&d=e+f g"})", "v=a/b?c%26d%3De%2Bf%20g"},
        {R"({"k":"é~-._"})", "k=%C3%A9~-._"},
        {R"({"n":null,"t":true,"f":false,"x":1.5,"big":10000000000})", "big=10000000000&f=0&n&t=1&x=1.5"},
        {R"({"a":[{"k":"v"},[1]],"e":{},"z":[]})", "a%5B%5D%5Bk%5D=v&a%5B%5D%5B%5D=1"},
        {R"({"B":1,"a":2})", "B=1&a=2"},  // case-sensitive
        // U+1F600 sorts before U+FF61 in UTF-16 code units (the reverse of UTF-8 byte order).
        {R"({"\uff61":1,"\ud83d\ude00":2})", "%F0%9F%98%80=2&%EF%BD%A1=1"},
        {"null", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(formUrlEncode(parse(c.data)), c.encoded) << c.data;
}

// An empty query must leave the URL untouched, without a dangling question mark.
TEST(FormEncoding, QueryGoesAfterQuestionMarkOrAmpersand) {
    EXPECT_EQ(appendQueryToUrl("http://h/p", "a=1"), "http://h/p?a=1");
    EXPECT_EQ(appendQueryToUrl("http://h/p?x=0", "a=1"), "http://h/p?x=0&a=1");
    EXPECT_EQ(appendQueryToUrl("http://h/p", ""), "http://h/p");
}

// A content type set by the page wins over the encoder's default, except for multipart, which has
// its own test. Null data gives no body and no content type for json and utf8, yet the default
// encoder on OPTIONS still sends an empty form body with its type.
TEST(RequestEncoders, ChooseContentTypeAndBody) {
    const Bytes raw{0x00, 0x01, 0xFF};
    struct Case {
        const char* method;
        const char* serializer;
        Value data;
        const char* pageContentType;  // nullptr: none
        const char* contentType;      // nullptr: none expected
        std::string body;             // "<none>": no body
        const char* url = "http://h/p";
    } cases[] = {
        {"POST", "urlencoded", parse(R"({"a":"b c"})"), nullptr, kFormContentType, "a=b%20c"},
        {"POST", "default", parse(R"({"a":"b"})"), "text/x-mine", "text/x-mine", "a=b"},
        {"OPTIONS", "default", nullptr, nullptr, kFormContentType, ""},
        {"POST", "json", parse(R"({"k":[1,"é",null]})"), nullptr, kJsonContentType, R"({"k":[1,"é",null]})"},
        {"PUT", "json", parse("[true]"), "application/vnd.x+json", "application/vnd.x+json", "[true]"},
        {"PUT", "json", nullptr, nullptr, nullptr, "<none>"},
        {"POST", "utf8", parse(R"({"text":"é"})"), nullptr, kTextContentType, "\xC3\xA9"},
        {"PATCH", "utf8", nullptr, nullptr, nullptr, "<none>"},
        {"POST", "raw", Value::binary(raw), nullptr, kBinaryContentType, std::string("\x00\x01\xFF", 3)},
        {"POST", "raw", Value::binary(raw), "image/png", "image/png", std::string("\x00\x01\xFF", 3)},
        {"POST", "multipart", parse(R"({"buffers":[],"names":[],"fileNames":[],"types":[]})"), nullptr,
         kFormContentType, ""},
        {"GET", "json", parse(R"({"q":"a b"})"), nullptr, nullptr, "<none>"},
    };
    for (const auto& c : cases) {
        HeaderList headers;
        if (c.pageContentType) headers.set("Content-Type", c.pageContentType);
        auto out = encodeRequest(c.method, c.url, requestEncoderForName(c.serializer), c.data, headers);
        // ASSERT rather than EXPECT, because the lines below dereference the request.
        ASSERT_TRUE(out.request) << c.method << " " << c.serializer << ": " << out.error;
        const std::string* type = out.request->headers.find("Content-Type");
        EXPECT_EQ(type ? *type : "<none>", c.contentType ? c.contentType : "<none>") << c.method << " " << c.serializer;
        EXPECT_EQ(bodyText(out.request->body.get()), c.body) << c.method << " " << c.serializer;
    }
    // With GET the data goes into the query, form-encoded even under the JSON encoder, and joins
    // the existing x=1 with an ampersand.
    auto get = encodeRequest("GET", "http://h/p?x=1", RequestEncoder::Json, parse(R"({"q":"a b"})"), {});
    EXPECT_EQ(get.request->url, "http://h/p?x=1&q=a%20b");
}

// Each row must yield an error text and no request. JSON refuses a bare string or number at the
// top level, utf8 wants an object with "text", and the default encoder refuses a top-level array.
// Multipart needs its parallel arrays to agree in length, valid base64 in the buffers, and part
// types free of line breaks.
TEST(RequestEncoders, RefuseDataTheyCannotEncode) {
    struct Case {
        const char* serializer;
        Value data;
    } cases[] = {
        {"json", "text"},
        {"json", 3},
        {"utf8", parse(R"({"other":"x"})")},
        {"utf8", "plain"},
        {"raw", "not bytes"},
        {"default", parse("[1,2]")},
        {"multipart", parse(R"({"buffers":["aGk="],"names":[]})")},
        {"multipart", parse(R"({"buffers":["not base64!"],"names":["a"],"fileNames":[null],"types":[null]})")},
        {"multipart", parse(R"({"buffers":["aGk="],"names":["a"],"fileNames":["f"],"types":["text/plain\r\nX: y"]})")},
    };
    for (const auto& c : cases) {
        auto out = encodeRequest("POST", "http://h/", requestEncoderForName(c.serializer), c.data, {});
        EXPECT_FALSE(out.request) << c.serializer << " " << dumpJson(c.data);
        EXPECT_FALSE(out.error.empty());
    }
}

TEST(Multipart, BodyIsByteExactAndPageContentTypeIsReplaced) {
    std::uint32_t next = 0x2A;
    // A counter in place of the random source makes the boundary predictable: two draws, 0x2A and
    // 0x2B, give 0000002A0000002B.
    auto random = [&] { return next++; };
    HeaderList headers;
    headers.set("Content-Type", "text/plain");
    // The buffers decode to "v" and "hello". A null file name or type leaves that parameter or
    // header out of the part, while quotes, CR and LF inside names are percent-escaped so they
    // cannot end the quoted string or the header line.
    const Value data = parse(R"({"buffers":["dg==","aGVsbG8="],"names":["field","up\"load"],
                                 "fileNames":[null,"a\"b\r\n.txt"],"types":[null,"text/plain"]})");
    auto out = encodeRequest("POST", "http://h/", RequestEncoder::Multipart, data, headers, random);
    ASSERT_TRUE(out.request) << out.error;
    const std::string b = "Boundary+0000002A0000002B";
    EXPECT_EQ(*out.request->headers.find("Content-Type"), "multipart/form-data; boundary=" + b);
    const std::string expected = "--" + b +
                                 "\r\nContent-Disposition: form-data; name=\"field\"\r\n\r\nv"
                                 "\r\n--" + b +
                                 "\r\nContent-Disposition: form-data; name=\"up%22load\"; filename=\"a%22b%0D%0A.txt\""
                                 "\r\nContent-Type: text/plain\r\n\r\nhello"
                                 "\r\n--" + b + "--\r\n";
    EXPECT_EQ(bodyText(out.request->body.get()), expected);
    // The announced size must equal the bytes really produced.
    EXPECT_EQ(out.request->body->size(), expected.size());
}

// Each 32-bit draw is padded to eight digits, so 0x1 contributes 00000001 and the length stays
// fixed. The lambda has two values to give, so a third draw would read past the array.
TEST(Multipart, BoundaryIsUpperCaseHex) {
    std::uint32_t values[] = {0xDEADBEEF, 0x1};
    int i = 0;
    EXPECT_EQ(MultipartFormData::makeBoundary([&] { return values[i++]; }), "Boundary+DEADBEEF00000001");
}

// A declared charset that is known is binding: bytes it cannot decode are a failure even on status
// 500, where that failure replaces the body text. Without a declared charset, or with an unknown
// one, the fallback list applies. UTF-16 without a byte order mark is read as big-endian, so 00 68
// 00 69 is "hi". Statuses 200 to 299 are accepted; 199 and 300 are not.
TEST(ResponseDecoding, CharsetRuleAndStatusValidation) {
    using D = ResponseDecoder;
    struct Case {
        D decoder;
        long status;
        std::string body;
        const char* contentType;  // nullptr: no header
        bool accepted;
        std::optional<std::string> data;
        std::optional<std::string> error;
    } cases[] = {
        {D::Text, 200, "h\xC3\xA9", "text/plain; charset=utf-8", true, "h\xC3\xA9", {}},
        {D::Text, 200, "h\xC3\xA9", "text/plain; charset=\"UTF-8\"", true, "h\xC3\xA9", {}},
        // Not UTF-8: Windows-1252 comes next in the list.
        {D::Text, 200, "\xE9t\xE9 \x80", "text/plain", true, "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", {}},
        // 0x81 is undefined in Windows-1252, so ISO-8859-1 takes it.
        {D::Text, 200, "\x81", nullptr, true, "\xC2\x81", {}},
        {D::Text, 200, "\xB1", "text/plain; charset=iso-8859-2", true, "\xC4\x85", {}},
        {D::Text, 200, "\xB1", "text/plain; charset=ISO-8859-1", true, "\xC2\xB1", {}},
        {D::Text, 200, std::string("\xFF\xFEh\0i\0", 6), "text/plain; charset=utf-16", true, "hi", {}},
        {D::Text, 200, std::string("\0h\0i", 4), "text/plain; charset=utf-16", true, "hi", {}},
        {D::Text, 200, "abc", "text/plain; charset=no-such-charset", true, "abc", {}},
        {D::Text, 200, std::string("a\0b", 3), "text/plain", true, std::string("a\0b", 3), {}},
        {D::Text, 200, "\xC3", "text/plain; charset=us-ascii", false, {}, kCharsetDecodeFailure},
        {D::Text, 200, "\x82\xA0", "text/plain; charset=Shift_JIS", false, {}, kCharsetDecodeFailure},
        {D::Text, 500, "\x82\xA0", "text/plain; charset=Shift_JIS", false, {}, kCharsetDecodeFailure},
        {D::Text, 404, "not here", "text/plain", false, {}, "not here"},
        {D::Text, 404, "", "text/plain", false, {}, {}},
        {D::Text, 204, "", nullptr, true, "", {}},
        {D::Text, 199, "x", nullptr, false, {}, "x"},
        {D::Text, 300, "x", nullptr, false, {}, "x"},
        {D::Binary, 200, std::string("\x00\xFF", 2), "application/octet-stream", true, "AP8=", {}},
        {D::Binary, 200, "", nullptr, true, "", {}},
        {D::Binary, 500, "boom", "text/plain", false, {}, "boom"},
        {D::Binary, 500, "\x82\xA0", "text/plain; charset=Shift_JIS", false, {}, {}},
    };
    for (const auto& c : cases) {
        Bytes body(c.body.begin(), c.body.end());
        auto decoded = decodeResponse(c.decoder, c.status, std::move(body),
                                      c.contentType ? std::optional<std::string_view>(c.contentType) : std::nullopt);
        SCOPED_TRACE(testing::Message() << c.status << " " << (c.contentType ? c.contentType : "-") << " " << c.body);
        EXPECT_EQ(decoded.accepted, c.accepted);
        // Comparing optionals keeps empty and absent apart: an empty 204 body gives data "",
        // whereas an empty 404 body gives no error text at all. A binary response whose error body
        // cannot be decoded also has none.
        EXPECT_EQ(decoded.data, c.data);
        EXPECT_EQ(decoded.errorText, c.error);
    }
    EXPECT_EQ(responseDecoderForType("json"), D::Text);
    EXPECT_EQ(responseDecoderForType("arraybuffer"), D::Binary);
}

// Base64 works on groups of three bytes, so a group may span two blocks. Encoding blocks one by
// one would put padding in the middle of the output.
TEST(ResponseDecoding, BodiesInBlocksKeepEveryByte) {
    // Two bytes beyond a multiple of three, so the last group is incomplete and needs padding.
    Bytes all(3 * 1024 * 1024 + 2);
    // i * 131 alone repeats every 256 bytes; adding i / 251 breaks that period, so swapped or lost
    // blocks change the expected text.
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i * 131 + i / 251);
    const std::string expected = base64Encode(all);
    // Written in pieces that straddle the sink's blocks, with and without an
    // announced size (a compressed body outgrows the announced one).
    struct Case {
        std::size_t piece;
        std::optional<std::uint64_t> announced;
    } cases[] = {{1, std::nullopt}, {7, std::nullopt}, {16 * 1024, std::nullopt}, {100000, std::nullopt},
                 {65536, all.size()}, {4099, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.piece);
        const std::size_t count = c.piece == 1 ? 4096 : all.size();  // byte-sized writes: a shorter body
        MemoryBodySink sink;
        if (c.announced) sink.expectSize(*c.announced);
        // The last piece is cut to what remains, since most piece sizes do not divide the total.
        for (std::size_t at = 0; at < count; at += c.piece)
            ASSERT_TRUE(sink.write(all.data() + at, std::min(c.piece, count - at)));
        EXPECT_EQ(sink.size(), count);
        const std::string wanted = count == all.size() ? expected : base64Encode(all.data(), count);
        EXPECT_EQ(base64EncodeBlocks(sink.takeBlocks()), wanted);
    }
    // Splits 0 to 5 meet each position within a three-byte group twice, and split 0 also puts an
    // empty block first. Another empty block sits before the final byte, and the twelve bytes in
    // total need no padding.
    for (std::size_t split : {0u, 1u, 2u, 3u, 4u, 5u}) {
        std::vector<Bytes> blocks{Bytes(all.begin(), all.begin() + split), Bytes(all.begin() + split, all.begin() + 11),
                                  Bytes(), Bytes(all.begin() + 11, all.begin() + 12)};
        EXPECT_EQ(base64EncodeBlocks(std::move(blocks)), base64Encode(all.data(), 12)) << split;
    }
    // take() must return the same bytes as one buffer, whatever the write sizes were.
    MemoryBodySink joined;
    for (std::size_t at = 0; at < all.size(); at += 70000)
        joined.write(all.data() + at, std::min<std::size_t>(70000, all.size() - at));
    EXPECT_EQ(joined.take(), all);
    // The limit is inclusive: ten bytes fit, and the eleventh is refused.
    MemoryBodySink limited(10);
    EXPECT_TRUE(limited.write(all.data(), 10));
    EXPECT_FALSE(limited.write(all.data(), 1));
}

// Weights fall by 0.1 from 1, so the sixth entry has 0.5 and "g" and "h" are dropped.
TEST(DefaultHeaders, AcceptLanguageStopsAtSixEntries) {
    EXPECT_EQ(acceptLanguageHeader({"a", "b", "c", "d", "e", "f", "g", "h"}),
              "a;q=1, b;q=0.9, c;q=0.8, d;q=0.7, e;q=0.6, f;q=0.5");
    EXPECT_EQ(acceptLanguageHeader({"de-AT"}), "de-AT;q=1");
}

// LANGUAGE entries come first, then LANG. Encoding and @ suffixes are cut, underscores become
// hyphens, "C" is skipped and the second de_AT is a duplicate. LC_ALL and LC_MESSAGES are unset so
// that the host's own settings cannot leak into the result.
TEST(DefaultHeaders, PreferredLanguagesComeFromTheEnvironment) {
    ScopedEnvironment language("LANGUAGE", "de_AT.UTF-8:fr@euro:C:de_AT");
    ScopedEnvironment all("LC_ALL", std::nullopt);
    ScopedEnvironment messages("LC_MESSAGES", std::nullopt);
    ScopedEnvironment lang("LANG", "en_GB.UTF-8");
    EXPECT_EQ(preferredLanguages(), (std::vector<std::string>{"de-AT", "fr", "en-GB"}));
    // These shadow the values set above and, as later locals, are destroyed before them. With
    // nothing but "C" left, the list falls back to "en".
    ScopedEnvironment none("LANGUAGE", std::nullopt);
    ScopedEnvironment posix("LANG", "C");
    EXPECT_EQ(preferredLanguages(), (std::vector<std::string>{"en"}));
}

// Scale is printed with two decimals, and non-ASCII letters are transliterated to ASCII.
TEST(DefaultHeaders, UserAgentFormatAndTransliteration) {
    UserAgentFacts facts{"Lanthorn Demo", "1.2.3", "ThinkPad X1", "12", 1.0};
    EXPECT_EQ(userAgentHeader(facts), "Lanthorn Demo/1.2.3 (ThinkPad X1; iOS 12; Scale/1.00)");
    facts.executable = "Caf\xC3\xA9 \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0";  // "Café Москва"
    facts.scale = 2;
    EXPECT_EQ(userAgentHeader(facts), "Cafe Moskva/1.2.3 (ThinkPad X1; iOS 12; Scale/2.00)");
    // A line break in a fact must not reach the header, where it would start a new one.
    facts.model = "Evil\r\nX-Injected: 1";
    EXPECT_EQ(userAgentHeader(facts).find('\n'), std::string::npos);
}

}  // namespace
}  // namespace ltn
