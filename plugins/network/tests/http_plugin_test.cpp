/*
 * Calls the HTTP plugin the way a page does and checks both ends: the answer the page gets and the
 * bytes a local server received. A test sets up a LoopbackServer, often through routes(), sends an
 * action with requestArgs() or dataRequestArgs(), and reads the answer. call() returns the answer
 * directly, while send() and wait() leave room to act on a request still running. Argument order
 * matters, with the request id last, as abort names a request by it. The main loop has to run for
 * progress, because requests start from it.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "HttpTestApp.hpp"
#include "LoopbackServer.hpp"
#include "platform/Base64.hpp"
#include "platform/MainLoop.hpp"
#include "plugins/network/NetworkActivityIndicator.hpp"

namespace ltn {
namespace {
using namespace test;
using Response = LoopbackServer::Response;
using Request = LoopbackServer::Request;
// These are the outcome of the plugin call. The "status" in the answer's message is a different
// figure: the HTTP status, or a negative code when the request itself failed, such as -4 for a
// time-out and -8 for an abort. A 200 can still come with kError, as an undecodable body shows.
constexpr int kOk = 1, kError = 9;

Value parse(const char* json) { return *parseJson(json).value; }

// Routes by path; unknown paths answer 404 "not here".
LoopbackServer::Handler routes(std::map<std::string, Response> table) {
    // The handler owns the table, so it can outlive this call, and hands out a copy of the stored
    // response each time. The lookup compares the whole target, so "/a" does not match "/a/b".
    return [table = std::move(table)](const Request& r) {
        auto it = table.find(r.target);
        return it != table.end() ? it->second : Response{404, "Not Found", {{"Content-Type", "text/plain"}}, "not here"};
    };
}

class HttpPluginTest : public ::testing::Test {
protected:
    // The activity count is shared across the process; clearing it keeps one test's leftovers out
    // of the next test's zero checks.
    void SetUp() override { NetworkActivityIndicator::sharedActivityIndicator().stopAllActivity(); }
    HttpTestApp host;
};

TEST_F(HttpPluginTest, GetAnswersWithTheResponseObject) {
    // Set-Cookie is sent twice, in different letter case, to check that header names are
    // lower-cased in the answer and equal names are joined with a comma: a=1 and b=2 become "a=1,
    // b=2".
    LoopbackServer server(routes({{"/hello", {200, "OK",
                                              {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Custom-Header", "v"},
                                               {"Set-Cookie", "a=1"}, {"set-cookie", "b=2"}},
                                              "h\xC3\xA9llo"}}}));
    const auto answer = host.call("get", requestArgs(server.url("/hello"), Value{{"Cookie", "page=1"}}));
    ASSERT_TRUE(answer.arrived);
    EXPECT_EQ(answer.status, kOk);
    EXPECT_EQ(answer.integer("status"), 200);
    EXPECT_EQ(answer.field("url"), server.url("/hello"));
    EXPECT_EQ(answer.field("data"), "h\xC3\xA9llo");
    EXPECT_EQ(answer.message["headers"]["x-custom-header"], "v");
    EXPECT_EQ(answer.message["headers"]["set-cookie"], "a=1, b=2");
    EXPECT_FALSE(answer.has("error"));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const Request& sent = requests[0];
    EXPECT_EQ(sent.method, "GET");
    // rfind() with position 0 can only match at the start, so this tests for a prefix. The "(" is
    // followed by details that are not fixed here, apart from the "; iOS " part below.
    EXPECT_EQ(sent.header("User-Agent")->rfind("org.lanthorn.httptest/1.2.3 (", 0), 0u) << *sent.header("User-Agent");
    EXPECT_NE(sent.header("User-Agent")->find("; iOS "), std::string::npos);
    EXPECT_NE(sent.header("Accept-Language"), nullptr);
    EXPECT_EQ(*sent.header("Cookie"), "page=1");  // cookies travel only in page headers
    EXPECT_EQ(sent.header("Expect"), nullptr);
    EXPECT_EQ(host.plugin()->runningRequestCount(), 0u);
    EXPECT_EQ(NetworkActivityIndicator::sharedActivityIndicator().activityCount(), 0);
}

TEST_F(HttpPluginTest, MethodsStatusesAndHeadersFromThePage) {
    LoopbackServer server([](const Request&) {
        return Response{200, "OK", {{"Content-Type", "text/plain"}}, "body"};
    });
    // HEAD: no "data" even though the server sent a body.
    auto head = host.call("head", requestArgs(server.url("/")));
    EXPECT_EQ(head.status, kOk);
    EXPECT_FALSE(head.has("data"));
    EXPECT_EQ(head.message["headers"]["content-type"], "text/plain");

    // The page may set its own User-Agent, but a Content-Length of 99 on a request without a body
    // would make the server wait for bytes that never come.
    auto del = host.call("delete", requestArgs(server.url("/x"), Value{{"User-Agent", "mine"}, {"Content-Length", "99"}}));
    EXPECT_EQ(del.field("data"), "body");
    auto options = host.call("options", requestArgs(server.url("/o")));
    EXPECT_EQ(options.status, kOk);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "HEAD");
    EXPECT_EQ(requests[1].method, "DELETE");
    EXPECT_EQ(*requests[1].header("User-Agent"), "mine");  // a page header replaces the default
    EXPECT_EQ(requests[1].header("Content-Length"), nullptr);  // the page's figure is never sent
    EXPECT_EQ(requests[2].method, "OPTIONS");
    // OPTIONS goes out with an empty form body, hence a content type and a length of 0, while the
    // DELETE above has no length header at all.
    EXPECT_EQ(*requests[2].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(*requests[2].header("Content-Length"), "0");
}

TEST_F(HttpPluginTest, NonSuccessStatusesFailWithTheBodyText) {
    LoopbackServer server(routes({{"/gone", {410, "Gone", {}, ""}}}));
    auto missing = host.call("get", requestArgs(server.url("/missing")));
    EXPECT_EQ(missing.status, kError);
    EXPECT_EQ(missing.integer("status"), 404);
    EXPECT_EQ(missing.field("error"), "not here");
    EXPECT_EQ(missing.field("url"), server.url("/missing"));
    EXPECT_EQ(missing.message["headers"]["content-type"], "text/plain");

    auto binary = host.call("get", requestArgs(server.url("/missing"), Value::object(), 20, true, "arraybuffer"));
    EXPECT_EQ(binary.field("error"), "not here");  // as text, not Base64

    // An empty failure body leaves "error" out of the answer altogether, so a page must not count
    // on finding it; the status is still there.
    auto gone = host.call("get", requestArgs(server.url("/gone")));
    EXPECT_EQ(gone.integer("status"), 410);
    EXPECT_FALSE(gone.has("error"));
    EXPECT_FALSE(gone.has("data"));
}

TEST_F(HttpPluginTest, BinaryResponsesAreBase64) {
    std::string all;
    // Covers each byte value once, so a text conversion anywhere on the way would change the
    // result.
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    LoopbackServer server(routes({{"/bytes", {200, "OK", {{"Content-Type", "application/octet-stream"}}, all}},
                                  {"/empty", {200, "OK", {}, ""}}}));
    auto bytes = host.call("get", requestArgs(server.url("/bytes"), Value::object(), 20, true, "arraybuffer"));
    EXPECT_EQ(bytes.field("data"), base64Encode(all));
    auto empty = host.call("get", requestArgs(server.url("/empty"), Value::object(), 20, true, "blob"));
    EXPECT_EQ(empty.status, kOk);
    EXPECT_EQ(empty.field("data"), "");
}

TEST_F(HttpPluginTest, LargeBodiesArriveWholeAndOnce) {
    // Past the size where the answer is built on a worker.
    std::string big(3 * 1024 * 1024 + 1, 'x');
    // Steps of 7 share no factor with 256, so the loop writes every byte value. The size, 3145729,
    // is one more than a multiple of three, which makes the Base64 end in "==".
    for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>(i & 0xff);
    const std::string text(200 * 1024, 'y');
    LoopbackServer server(routes({{"/big", {200, "OK", {{"Content-Type", "application/octet-stream"}}, big}},
                                  {"/text", {200, "OK", {{"Content-Type", "text/plain; charset=utf-8"}}, text}},
                                  {"/missing", {404, "Not Found", {{"Content-Type", "text/plain"}}, text}}}));
    struct Case {
        const char* path;
        const char* type;
        int status;
        std::string field, expected;
    } cases[] = {
        {"/big", "arraybuffer", kOk, "data", base64Encode(big)},
        {"/text", "text", kOk, "data", text},
        {"/missing", "arraybuffer", kError, "error", text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string id = host.send("get", requestArgs(server.url(c.path), Value::object(), 20, true, c.type));
        auto answer = host.wait(id);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.field(c.field), c.expected);
        // A second delivery would come after the first, so the loop runs a little longer before
        // the results are counted.
        MainLoop::runUntil([] { return false; }, 0.2);
        const auto delivered = deliveredResults(host.app.engine()->scripts);
        EXPECT_EQ(std::count_if(delivered.begin(), delivered.end(), [&](const auto& r) { return r.callbackId == id; }), 1);
    }
    EXPECT_EQ(host.plugin()->runningRequestCount(), 0u);
}

TEST_F(HttpPluginTest, EachCharsetIsDecoded) {
    LoopbackServer server([](const Request& r) {
        const std::string charset = r.target.substr(1);
        // Each target names its charset and picks a body in that encoding. The UTF-8 text is split
        // before its "d" because a hex escape takes in all hex digits that follow, and d is one;
        // \x64 in the iso-8859-2 row avoids the same problem. The utf-16 row needs an explicit
        // length of 6 for its NUL bytes and begins with a byte order mark, FE FF.
        static const std::map<std::string, std::string> bodies = {
            {"utf-8", "\xC5\x82\xC3\xB3" "d\xC5\xBA"},
            {"windows-1252", "\x80 caf\xE9"},
            {"iso-8859-1", "caf\xE9"},
            {"iso-8859-2", "\xB3\xF3\x64\xBC"},
            {"us-ascii", "plain"},
            {"utf-16", std::string("\xFE\xFF\x00h\x00\xE9", 6)},
            {"none", "caf\xE9"},
            {"shift_jis", "\x82\xA0"},
        };
        std::vector<std::pair<std::string, std::string>> headers = {
            {"Content-Type", charset == "none" ? "text/plain" : "text/plain; charset=" + charset}};
        return Response{200, "OK", headers, bodies.at(charset)};
    });
    // The expected texts are UTF-8. Byte E9 comes out as C3 A9 from windows-1252 and iso-8859-1,
    // and also when no charset is named; byte 80 in windows-1252 is the euro sign, E2 82 AC.
    const std::pair<const char*, const char*> expected[] = {
        {"utf-8", "\xC5\x82\xC3\xB3" "d\xC5\xBA"},
        {"windows-1252", "\xE2\x82\xAC caf\xC3\xA9"},
        {"iso-8859-1", "caf\xC3\xA9"},
        {"iso-8859-2", "\xC5\x82\xC3\xB3" "d\xC5\xBA"},
        {"us-ascii", "plain"},
        {"utf-16", "h\xC3\xA9"},
        {"none", "caf\xC3\xA9"},
    };
    for (const auto& [charset, text] : expected) {
        auto answer = host.call("get", requestArgs(server.url(std::string("/") + charset)));
        EXPECT_EQ(answer.status, kOk) << charset;
        EXPECT_EQ(answer.field("data"), text) << charset;
    }
    // An unsupported charset turns a 200 into an error: the HTTP status stays 200, only the call
    // fails.
    auto sjis = host.call("get", requestArgs(server.url("/shift_jis")));
    EXPECT_EQ(sjis.status, kError);
    EXPECT_EQ(sjis.integer("status"), 200);
    EXPECT_EQ(sjis.field("error"), "Could not decode response data due to invalid or unknown charset encoding");
}

TEST_F(HttpPluginTest, RedirectsAreFollowedOnlyWhenAskedAndOnlyToHttp) {
    LoopbackServer server(routes({
        {"/a", {302, "Found", {{"Location", "/b"}}, "moved"}},
        {"/b", {200, "OK", {}, "final"}},
        {"/to-file", {302, "Found", {{"Location", "file:///etc/passwd"}}, "to file"}},
        {"/to-ftp", {301, "Moved", {{"Location", "ftp://127.0.0.1/x"}}, ""}},
    }));
    auto followed = host.call("get", requestArgs(server.url("/a")));
    EXPECT_EQ(followed.status, kOk);
    EXPECT_EQ(followed.field("url"), server.url("/b"));
    EXPECT_EQ(followed.field("data"), "final");

    // With following switched off, the 302 is the final response and counts as a failure like
    // other statuses outside the success range, so its body lands in "error".
    auto stopped = host.call("get", requestArgs(server.url("/a"), Value::object(), 20, false));
    EXPECT_EQ(stopped.status, kError);
    EXPECT_EQ(stopped.integer("status"), 302);
    EXPECT_EQ(stopped.message["headers"]["location"], "/b");
    EXPECT_EQ(stopped.field("error"), "moved");

    const std::size_t before = server.requests().size();
    for (const char* path : {"/to-file", "/to-ftp"}) {
        auto refused = host.call("get", requestArgs(server.url(path)));
        EXPECT_EQ(refused.status, kError) << path;
        EXPECT_EQ(refused.integer("status"), -5) << path;
        EXPECT_FALSE(refused.has("data")) << path;
    }
    EXPECT_EQ(server.requests().size(), before + 2);  // nothing beyond the redirects themselves
}

TEST_F(HttpPluginTest, OnlyHttpAndHttpsUrlsAreFetched) {
    LoopbackServer server([](const Request&) { return Response{}; });
    // -5 covers the schemes other than http and https, and also an address with no scheme, which
    // is not completed to http. The space in the last host gives -1, as the URL itself is
    // malformed.
    struct Case {
        std::string url;
        int status;
    } cases[] = {
        {"file:///etc/passwd", -5},
        {"ftp://127.0.0.1/", -5},
        {"gopher://127.0.0.1/", -5},
        {"dict://127.0.0.1/", -5},
        {"127.0.0.1/no-scheme", -5},
        {"http://bad host/", -1},
    };
    for (const auto& c : cases) {
        auto answer = host.call("get", requestArgs(c.url));
        EXPECT_EQ(answer.status, kError) << c.url;
        EXPECT_EQ(answer.integer("status"), c.status) << c.url;
        EXPECT_FALSE(answer.field("error").empty()) << c.url;
    }
    EXPECT_EQ(server.connectionCount(), 0);
}

TEST_F(HttpPluginTest, BadHeadersAndArgumentsAreRefusedBeforeAnythingIsSent) {
    LoopbackServer server([](const Request&) { return Response{}; });
    // Arguments the plugin must turn down with -1: a line break that would start a second header,
    // a NUL byte kept by the explicit length of 3, a space in a header name, a value or header set
    // of the wrong type, and a short or ill-typed argument list.
    const Value cases[] = {
        requestArgs(server.url("/"), Value{{"X-Evil", "a\r\nInjected: 1"}}),
        requestArgs(server.url("/"), Value{{"X-Evil", std::string("a\0b", 3)}}),
        requestArgs(server.url("/"), Value{{"Bad Name", "x"}}),
        requestArgs(server.url("/"), Value{{"X-Number", 5}}),
        requestArgs(server.url("/"), "not a dictionary"),
        Value::array({42}),                                                   // URL not a string
        Value::array({server.url("/"), Value::object(), 20, 20, true, "text"}),  // no request id
    };
    for (const auto& args : cases) {
        auto answer = host.call("get", args);
        EXPECT_EQ(answer.status, kError) << dumpJson(args);
        EXPECT_EQ(answer.integer("status"), -1) << dumpJson(args);
        EXPECT_FALSE(answer.field("error").empty()) << dumpJson(args);
    }
    auto json = host.call("post", dataRequestArgs(server.url("/"), "just text", "json"));
    EXPECT_EQ(json.integer("status"), -1);
    EXPECT_EQ(server.connectionCount(), 0);
    EXPECT_EQ(NetworkActivityIndicator::sharedActivityIndicator().activityCount(), 0);
}

TEST_F(HttpPluginTest, BodiesOnTheWireAreByteExact) {
    LoopbackServer server([](const Request&) { return Response{200, "OK", {}, "ok"}; });
    const Bytes raw{0x00, 0x0D, 0x0A, 0xFF};
    struct Case {
        const char* action;
        const char* method;
        Value data;
        const char* serializer;
        const char* contentType;
        std::string body;
    } cases[] = {
        {"post", "POST", parse(R"({"b":1,"a":[1,2],"c":{"d":"x y"}})"), "urlencoded",
         "application/x-www-form-urlencoded", "a%5B%5D=1&a%5B%5D=2&b=1&c%5Bd%5D=x%20y"},
        {"put", "PUT", parse(R"({"k":"\u00e9","n":[1,2.5,null]})"), "json", "application/json",
         "{\"k\":\"\xC3\xA9\",\"n\":[1,2.5,null]}"},
        {"patch", "PATCH", parse(R"({"text":"\u00e9"})"), "utf8", "text/plain; charset=utf-8", "\xC3\xA9"},
        {"post", "POST", Value::binary(raw), "raw", "application/octet-stream", std::string("\x00\x0D\x0A\xFF", 4)},
    };
    for (const auto& c : cases) {
        auto answer = host.call(c.action, dataRequestArgs(server.url("/"), c.data, c.serializer));
        EXPECT_EQ(answer.status, kOk) << c.serializer;
    }
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(requests[i].method, cases[i].method);
        EXPECT_EQ(*requests[i].header("Content-Type"), cases[i].contentType);
        EXPECT_EQ(requests[i].body, cases[i].body) << cases[i].serializer;
        EXPECT_EQ(*requests[i].header("Content-Length"), std::to_string(cases[i].body.size()));
    }
}

TEST_F(HttpPluginTest, MultipartBodyOnTheWireIsByteExact) {
    LoopbackServer server([](const Request&) { return Response{200, "OK", {}, "ok"}; });
    // The four lists run in parallel, one position per part. buffers hold Base64, and null for a
    // file name and type gives a plain field with neither in its headers.
    const Value data = parse(R"({"buffers":["dmFsdWU=","AAEC/w=="],"names":["field","file"],
                                 "fileNames":[null,"pic \"1\".bin"],"types":[null,"application/x-test"]})");
    auto answer = host.call("post", dataRequestArgs(server.url("/up"), data, "multipart",
                                                    Value{{"Content-Type", "text/plain"}}));
    EXPECT_EQ(answer.status, kOk);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string& type = *requests[0].header("Content-Type");
    const std::string prefix = "multipart/form-data; boundary=";
    ASSERT_EQ(type.rfind(prefix, 0), 0u) << type;
    const std::string b = type.substr(prefix.size());
    // "Boundary+" is 9 characters, followed by 16 upper-case hex digits; the next check therefore
    // starts at position 9.
    EXPECT_EQ(b.size(), std::string("Boundary+").size() + 16);
    EXPECT_EQ(b.find_first_not_of("0123456789ABCDEF", 9), std::string::npos) << b;
    const std::string expected = "--" + b + "\r\nContent-Disposition: form-data; name=\"field\"\r\n\r\nvalue\r\n--" + b +
                                 "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"pic %221%22.bin\"\r\n"
                                 "Content-Type: application/x-test\r\n\r\n" +
                                 std::string("\x00\x01\x02\xFF", 4) + "\r\n--" + b + "--\r\n";
    EXPECT_EQ(requests[0].body, expected);
    EXPECT_EQ(*requests[0].header("Content-Length"), std::to_string(expected.size()));
}

TEST_F(HttpPluginTest, ReadTimeoutEndsAnIdleRequest) {
    // The reply is held for 10 seconds, well past the 1 second read time-out used below; the other
    // server's 0.3 seconds stay under its limit of 5.
    LoopbackServer slow([](const Request&) { return Response{200, "OK", {}, "late", 10}; });
    LoopbackServer quick([](const Request&) { return Response{200, "OK", {}, "quick", 0.3}; });
    // Argument 2, the connect time-out, has no effect.
    auto fine = host.call("get", Value::array({quick.url("/"), Value::object(), 0.001, 5, true, "text", 1}));
    EXPECT_EQ(fine.status, kOk);

    auto late = host.call("get", Value::array({slow.url("/"), Value::object(), 30, 1, true, "text", 2}));
    EXPECT_EQ(late.status, kError);
    EXPECT_EQ(late.integer("status"), -4);
    EXPECT_EQ(late.field("error"), "The request timed out.");
    // No response had begun, so there is no url to report.
    EXPECT_FALSE(late.has("url"));
}

// Requests start from the main loop once their body is encoded: it runs
// while the server waits for them.
bool arrived(const LoopbackServer& server, std::size_t count) {
    return MainLoop::runUntil([&] { return server.requests().size() >= count; }, 10);
}

TEST_F(HttpPluginTest, AbortEndsARequestInFlight) {
    // /slow holds back the whole reply, /stall sends its headers and then holds back the body, so
    // an abort can be tried before and after a response begins.
    LoopbackServer slow(routes({{"/slow", {200, "OK", {}, "late", 10}},
                                {"/stall", {200, "OK", {{"X-Early", "1"}}, "late", 0, 10}}}));
    const std::string request = host.send("get", requestArgs(slow.url("/slow"), Value::object(), 30, true, "text", 7));
    ASSERT_TRUE(arrived(slow, 1));
    auto abort = host.call("abort", Value::array({7}));
    EXPECT_EQ(abort.status, kOk);
    EXPECT_EQ(abort.message, (Value{{"aborted", true}}));
    auto aborted = host.wait(request);
    EXPECT_EQ(aborted.status, kError);
    EXPECT_EQ(aborted.message, (Value{{"status", -8}, {"error", "Request was aborted"}}));
    // The id is forgotten once its request has ended, and a string in place of the number is
    // answered with false too.
    EXPECT_EQ(host.call("abort", Value::array({7})).message, (Value{{"aborted", false}}));
    EXPECT_EQ(host.call("abort", Value::array({"7"})).message, (Value{{"aborted", false}}));

    // Once the response has begun, the aborted answer carries its url and headers.
    const std::string stalled = host.send("get", requestArgs(slow.url("/stall"), Value::object(), 30, true, "text", 8));
    MainLoop::runUntil([&] { return slow.requests().size() == 2; }, 10);
    MainLoop::runUntil([] { return false; }, 0.3);  // the header block arrives
    EXPECT_EQ(host.call("abort", Value::array({8})).message, (Value{{"aborted", true}}));
    auto late = host.wait(stalled);
    EXPECT_EQ(late.integer("status"), -8);
    EXPECT_EQ(late.field("url"), slow.url("/stall"));
    EXPECT_EQ(late.message["headers"]["x-early"], "1");
    EXPECT_EQ(NetworkActivityIndicator::sharedActivityIndicator().activityCount(), 0);
}

TEST_F(HttpPluginTest, AReusedRequestIdReachesOnlyTheLaterRequest) {
    // The first reply takes 1 second, so it is still due while both aborts below are made; the
    // second takes 10 and is meant to end by the abort.
    LoopbackServer server(routes({{"/first", {200, "OK", {}, "first", 1}}, {"/second", {200, "OK", {}, "second", 10}}}));
    const std::string first = host.send("get", requestArgs(server.url("/first"), Value::object(), 30, true, "text", 5));
    const std::string second = host.send("get", requestArgs(server.url("/second"), Value::object(), 30, true, "text", 5));
    ASSERT_TRUE(arrived(server, 2));
    EXPECT_EQ(host.call("abort", Value::array({5})).message, (Value{{"aborted", true}}));
    EXPECT_EQ(host.wait(second).integer("status"), -8);
    // The later request's end removed the shared entry; the first one still runs.
    EXPECT_EQ(host.call("abort", Value::array({5})).message, (Value{{"aborted", false}}));
    auto firstAnswer = host.wait(first);
    EXPECT_EQ(firstAnswer.status, kOk);
    EXPECT_EQ(firstAnswer.field("data"), "first");
}

TEST_F(HttpPluginTest, ManyConcurrentRequestsAllAnswer) {
    // Echoes the path, so an answer delivered to the wrong callback would carry another request's
    // number.
    LoopbackServer server([](const Request& r) { return Response{200, "OK", {}, r.target, 0.05}; });
    std::vector<std::string> ids;
    for (int i = 0; i < 40; ++i)
        ids.push_back(host.send("get", requestArgs(server.url("/" + std::to_string(i)), Value::object(), 30, true,
                                                   "text", i)));
    for (int i = 0; i < 40; ++i) {
        auto answer = host.wait(ids[static_cast<std::size_t>(i)]);
        EXPECT_EQ(answer.status, kOk);
        EXPECT_EQ(answer.field("data"), "/" + std::to_string(i));
    }
    EXPECT_EQ(host.plugin()->runningRequestCount(), 0u);
}

TEST_F(HttpPluginTest, DisposeStopsTheEngineWithoutLateAnswers) {
    LoopbackServer slow([](const Request&) { return Response{200, "OK", {}, "late", 0.5}; });
    const std::string request = host.send("get", requestArgs(slow.url("/"), Value::object(), 30, true, "text", 3));
    ASSERT_TRUE(arrived(slow, 1));
    // dispose() comes while the reply is still held back for its 0.5 seconds; the loop then runs
    // for a full second so that a late answer would have time to appear.
    host.plugin()->dispose();
    MainLoop::runUntil([] { return false; }, 1.0);
    EXPECT_FALSE(host.answer(request).arrived);
    EXPECT_EQ(NetworkActivityIndicator::sharedActivityIndicator().activityCount(), 0);
}

}  // namespace
}  // namespace ltn
