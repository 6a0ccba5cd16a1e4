// The "FileTransfer" service against a real loopback server, with the
// "File" service mapped as a real application maps it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "HttpTestApp.hpp"
#include "LocalFileFixtures.hpp"
#include "LoopbackServer.hpp"
#include "platform/AppPaths.hpp"
#include "platform/MainLoop.hpp"
#include "plugins/file/LTNFile.hpp"
#include "plugins/network/LTNFileTransfer.hpp"
#include "plugins/network/ProgressThrottle.hpp"
#include "support/PluginCalls.hpp"

namespace ltn {
namespace {
using namespace test;
namespace fs = std::filesystem;
using Response = LoopbackServer::Response;
using Request = LoopbackServer::Request;
// kOk and kError are compared with the status of a result. The "code" inside an error message is a
// separate number, such as 3 for an HTTP status of 500.
constexpr int kOk = 1, kIoError = 6, kError = 9;
// Has to match the plugin's boundary exactly, since the tests rebuild whole multipart bodies from
// it.
constexpr const char* kBoundary = "+++++org.ashgrove.lanthorn.formBoundary";

constexpr const char* kConfig = R"(<widget id="org.lanthorn.transfers" version="1.0.0">
    <feature name="FileTransfer"><param name="ios-package" value="LTNFileTransfer"/></feature>
    <feature name="File"><param name="ios-package" value="LTNFile"/></feature>
</widget>)";


// The arguments of an upload by name, so that a test sets just what it is about. Fields left null
// show what the plugin fills in for itself, such as the method POST or the file name image.jpg.
struct Upload {
    std::string source, url;
    Value fileKey = nullptr, fileName = nullptr, mimeType = nullptr;
    Value params = nullptr;
    bool trustAllHosts = false;
    Value headers = nullptr;
    Value id = 1;
    Value method = nullptr;
    Value args() const {
        // The plugin reads these by position, so the order is part of the wire format and must not
        // follow a reordering of the fields.
        return Value::array({source, url, fileKey, fileName, mimeType, params, trustAllHosts, true, headers, id, method});
    }
};

// The order differs from an upload's: here the trust flag comes before the id and the headers come
// last.
Value downloadArgs(const std::string& url, const std::string& target, Value id = 1, bool trustAllHosts = false,
                   Value headers = nullptr) {
    return Value::array({url, target, trustAllHosts, std::move(id), std::move(headers)});
}

class FileTransferTest : public ::testing::Test {
protected:
    // Both classes are registered before load(), and docs is read after it, once the app has its
    // paths. Making docs canonical resolves links in the temporary path, so the links a test
    // creates are the ones that count.
    void SetUp() override {
        app.factory.add<LTNFileTransfer>();
        app.factory.add<LTNFile>();
        app.load();
        MainLoop::runPending();
        docs = fs::canonical(app.paths->documents());
    }

    std::string send(const std::string& action, Value args) { return calls.send("FileTransfer", action, std::move(args)); }
    // Every result of a command so far, progress included, in order.
    std::vector<DeliveredResult> results(const std::string& id) const {
        // Scans all scripts delivered so far on each call, so a result held from an earlier call
        // does not grow.
        std::vector<DeliveredResult> out;
        for (auto& r : deliveredResults(app.engine()->scripts))
            if (r.callbackId == id) out.push_back(std::move(r));
        return out;
    }
    std::vector<DeliveredResult> progress(const std::string& id) const {
        auto all = results(id);
        // A result that keeps the callback is progress; erasing the others leaves the steps in the
        // order they were delivered.
        std::erase_if(all, [](const DeliveredResult& r) { return !r.keep; });
        return all;
    }
    // The one result that does not keep the callback.
    DeliveredResult final(const std::string& id) {
        // Waits up to 20 seconds for a final result, then settles the loop so that a wrongly sent
        // second one would be counted too. On a timeout the check fails and an empty result comes
        // back, so the caller's own checks fail instead of crashing. It can be called again for
        // the same id.
        const auto finals = [&] {
            auto all = results(id);
            std::erase_if(all, [](const DeliveredResult& r) { return r.keep; });
            return all;
        };
        MainLoop::runUntil([&] { return !finals().empty(); }, 20);
        calls.settle();
        auto all = finals();
        EXPECT_EQ(all.size(), 1u) << "final results of " << id;
        return all.empty() ? DeliveredResult{} : all.front();
    }
    DeliveredResult run(const std::string& action, Value args) { return final(send(action, std::move(args))); }
    std::shared_ptr<LTNFileTransfer> plugin() {
        return std::dynamic_pointer_cast<LTNFileTransfer>(app.controller->getCommandInstance("FileTransfer"));
    }
    std::size_t leftovers() const { return downloadLeftovers(app.paths->temporary()); }
    // The complete message of a failure without an HTTP answer. Comparing whole objects also shows
    // that no "http_status" or "body" was added.
    static Value shortError(int code, const std::string& source, const std::string& target) {
        return Value{{"code", code}, {"source", source}, {"target", target}};
    }

    TestApp app{kConfig, {{"www/index.html", "<p>"}}};
    // Declared after app because it is built from it; members are initialised in declaration
    // order.
    PluginCalls calls{app};
    fs::path docs;
};

// Compares the whole request body with a literal one, so a changed line break, part order or
// length shows up at once.
TEST_F(FileTransferTest, AMultipartUploadSendsParamsThenTheFilePartByteForByte) {
    // The length is given because the content starts with a zero byte, which would end a plain C
    // string: 2 bytes, CRLF, 2 dashes and "binary" make 12.
    const std::string content("\x00\xff\r\n--binary", 12);
    spit(docs / "up/photo.bin", content);
    LoopbackServer server([](const Request&) {
        return Response{201, "Created", {{"Content-Type", "text/plain"}, {"X-Reply", "yes"}}, "stored"};
    });
    Upload upload{"file://" + (docs / "up/photo.bin").string(), server.url("/up")};
    upload.fileKey = "doc";
    upload.fileName = "p.bin";
    upload.mimeType = "application/x-test";
    // The expected body has "a" before "b" and the number 1 as text. The null and the boolean get
    // no part at all.
    upload.params = Value{{"b", "two"}, {"a", 1}, {"gone", nullptr}, {"flag", true}};
    const std::string id = send("upload", upload.args());
    const DeliveredResult done = final(id);

    ASSERT_EQ(done.status, kOk) << done.message.dump();
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string b = kBoundary;
    const std::string expected = "--" + b + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n" +  //
                                 "--" + b + "\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\ntwo\r\n" +  //
                                 "--" + b + "\r\nContent-Disposition: form-data; name=\"doc\"; filename=\"p.bin\"\r\n" +
                                 "Content-Type: application/x-test\r\nContent-Length: 12\r\n\r\n" + content +
                                 "\r\n--" + b + "--\r\n";
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, expected);
    // The request announces the full multipart size up front, so it is not sent chunked, as the
    // Transfer-Encoding check below confirms.
    EXPECT_EQ(*requests[0].header("Content-Length"), std::to_string(expected.size()));
    EXPECT_EQ(*requests[0].header("Content-Type"), "multipart/form-data; boundary=" + b);
    EXPECT_EQ(requests[0].header("Transfer-Encoding"), nullptr);
    EXPECT_EQ(done.message["response"], "stored");
    EXPECT_EQ(done.message["responseCode"], 201);
    // Counts the multipart framing as well as the 12 bytes of the file.
    EXPECT_EQ(done.message["bytesSent"], expected.size());
    EXPECT_EQ(done.message["headers"]["X-Reply"], "yes");
    // The last progress before the answer reports the whole body.
    const auto steps = progress(id);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back().message, (Value{{"lengthComputable", true}, {"loaded", expected.size()}, {"total", expected.size()}}));
    // The transfer has to be gone from the plugin's books by the time its answer is delivered.
    EXPECT_EQ(plugin()->activeTransferCount(), 0u);
}

// Checks when the file goes out raw and when it is wrapped: a Content-Type among the page's
// headers sends the bytes alone, otherwise a multipart body is built.
TEST_F(FileTransferTest, UploadBodiesFollowTheHeadersAndTheSource) {
    spit(docs / "a.txt", "alpha");
    LoopbackServer server([](const Request&) { return Response{200, "OK", {}, ""}; });
    const std::string b = kBoundary;
    // The part as it looks when the page gives no names. The type stays image/jpeg even for the
    // data URL that says text/plain, because the part's type comes from the mimeType argument and
    // not from the source.
    const auto filePart = [&](const std::string& bytes) {
        return "--" + b + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"image.jpg\"\r\n" +
               "Content-Type: image/jpeg\r\nContent-Length: " + std::to_string(bytes.size()) + "\r\n\r\n" + bytes +
               "\r\n--" + b + "--\r\n";
    };
    struct Case {
        std::string name, source;
        Value headers, method;
        std::string body, methodSeen, contentType;
    };
    // The Base64 text has a line break inside that must be skipped: "YWxw" is "alp" and "aGE=" is
    // "ha", together "alpha". The source ending in its comma is valid and stands for an empty
    // file.
    const std::vector<Case> cases = {
        // A page's content type (in any case) sends the bytes alone.
        {"raw", (docs / "a.txt").string(), Value{{"content-type", "text/plain"}}, nullptr, "alpha", "POST", "text/plain"},
        {"put", "ltnfile://localhost/persistent/a.txt", Value{{"Content-Type", "x/y"}}, "PUT", "alpha", "PUT", "x/y"},
        {"data URL", "data:text/plain;base64,YWxw\naGE=", nullptr, nullptr, filePart("alpha"), "POST",
         "multipart/form-data; boundary=" + b},
        {"data URL, comma last", "data:image/jpeg;base64,", nullptr, nullptr, filePart(""), "POST",
         "multipart/form-data; boundary=" + b},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One server serves all cases, so each case checks that it added exactly one request and
        // then looks at the last.
        const std::size_t before = server.requests().size();
        Upload upload{c.source, server.url("/raw")};
        upload.headers = c.headers;
        upload.method = c.method;
        const auto done = run("upload", upload.args());
        ASSERT_EQ(done.status, kOk) << done.message.dump();
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), before + 1);
        const Request& r = requests.back();
        EXPECT_EQ(r.method, c.methodSeen);
        EXPECT_EQ(r.body, c.body);
        EXPECT_EQ(*r.header("Content-Length"), std::to_string(c.body.size()));
        EXPECT_EQ(*r.header("Content-Type"), c.contentType);
        EXPECT_FALSE(done.message.contains("headers"));  // no body text
    }
}

TEST_F(FileTransferTest, PageHeadersAreAppliedByTheirRules) {
    spit(docs / "a.txt", "alpha");
    LoopbackServer server([](const Request&) { return Response{200, "OK", {}, "ok"}; });
    Upload upload{(docs / "a.txt").string(), server.url("/h")};
    // Each header tries one rule. A list is joined with ", " and loses its boolean, null becomes
    // the text "null", and 2.5 is written as it is. A value with a line break or a name with a
    // space drops the header.
    upload.headers = Value{{"X-List", {"a", 2, false, "b"}},
                           {"X-Null", nullptr},
                           {"X-Number", 2.5},
                           {"X-Broken", "a\r\nInjected: yes"},
                           {"Bad Name", "x"},
                           {"user-agent", "mine"},
                           {"Content-Length", "1"}};
    ASSERT_EQ(run("upload", upload.args()).status, kOk);
    const Request r = server.requests().at(0);
    EXPECT_EQ(*r.header("X-List"), "a, 2, b");
    EXPECT_EQ(*r.header("X-Null"), "null");
    EXPECT_EQ(*r.header("X-Number"), "2.5");
    // The header is left out whole, not cut at the line break, and the text after the break does
    // not become a header of its own.
    EXPECT_EQ(r.header("X-Broken"), nullptr);
    EXPECT_EQ(r.header("Injected"), nullptr);
    EXPECT_EQ(r.head.find("Bad Name"), std::string::npos);
    // A page may replace the user agent, in any spelling of the name.
    EXPECT_EQ(*r.header("User-Agent"), "mine");
    // The length is computed from the body. Had the page's "1" been sent, the server would have
    // expected a single byte.
    EXPECT_NE(*r.header("Content-Length"), "1");
}

// Goes through the refusals made before any connection, then one failure reported by the server.
TEST_F(FileTransferTest, UploadFailuresAnswerOnceWithTheirCode) {
    spit(docs / "a.txt", "alpha");
    // Lies inside Documents but leads out of it, so a check on the path text alone would accept
    // it.
    fs::create_symlink("/etc/hostname", docs / "link-out");
    LoopbackServer server([](const Request& r) {
        if (r.target == "/fail") return Response{500, "Oops", {}, std::string("caf\xe9", 4)};
        return Response{200, "OK", {}, "ok"};
    });
    const std::string url = server.url("/up");
    const std::string good = (docs / "a.txt").string();
    struct Case {
        std::string source, url;
        int code;
    };
    // Opening a pipe for reading blocks until someone writes. A plugin that tried would not
    // answer, and the case would fail on its timeout.
    ASSERT_EQ(::mkfifo((docs / "pipe").c_str(), 0600), 0);
    // Code 1 means the source cannot be used, code 2 that the target URL or the data URL is
    // malformed or of another scheme.
    const std::vector<Case> refused = {
        {(docs / "pipe").string(), url, 1},        // never opened for reading
        {"/etc/hostname", url, 1},
        {"file:///etc/hostname", url, 1},
        {docs.string() + "/../../../../etc/hostname", url, 1},
        {(docs / "link-out").string(), url, 1},
        {"ltnfile://localhost/persistent/link-out", url, 1},
        {"http://x/etc/passwd", url, 1},
        {"relative.txt", url, 1},
        {(docs / "missing.txt").string(), url, 1},
        {docs.string(), url, 1},                    // a folder
        {"data:text/plain,YWxwaGE=", url, 1},      // not Base64: a path
        {"data:text/plain;base64", url, 2},        // no comma
        {good, "not a url", 2},
        {good, "ftp://127.0.0.1/x", 2},
        {good, "file:///tmp/x", 2},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.source + " to " + c.url);
        Upload upload{c.source, c.url};
        const auto answer = run("upload", upload.args());
        EXPECT_EQ(answer.status, kError);
        // Source and target come back exactly as the page sent them, not resolved or normalised.
        EXPECT_EQ(answer.message, shortError(c.code, c.source, c.url));
    }
    calls.settle();
    // None of the refused uploads may have reached the server.
    EXPECT_TRUE(server.requests().empty());

    // A status outside 2xx: code 3 with the status and the body as text.
    Upload failing{good, server.url("/fail")};
    const auto answer = run("upload", failing.args());
    EXPECT_EQ(answer.status, kError);
    // The server's body ends in the lone byte E9, which is not valid UTF-8. It arrives as the two
    // bytes C3 A9, the same character read as Latin-1.
    EXPECT_EQ(answer.message, (Value{{"code", 3}, {"source", good}, {"target", server.url("/fail")},
                                     {"http_status", 500}, {"body", "caf\xc3\xa9"}}));
    EXPECT_EQ(plugin()->activeTransferCount(), 0u);
}

// Checks a success with its file entry first, then how HTTP statuses map to codes: 404 gives 1,
// 304 gives 5 and 500 gives 3.
TEST_F(FileTransferTest, DownloadsAnswerWithTheEntryOrTheStatusCode) {
    // 300 KiB is more than one read or write, so the file has to be put together from several
    // pieces.
    const std::string body(300 * 1024, 'z');
    LoopbackServer server([&](const Request& r) {
        if (r.target == "/big") return Response{200, "OK", {}, body};
        if (r.target == "/same") return Response{304, "Not Modified", {}, ""};
        if (r.target == "/broken") return Response{500, "Broken", {}, "server says no"};
        return Response{404, "Not Found", {}, "missing"};
    });
    // Folders are made; a doubled slash collapses.
    const auto done = run("download", downloadArgs(server.url("/big"), docs.string() + "/a//b/c.bin"));
    ASSERT_EQ(done.status, kOk) << done.message.dump();
    // The path is counted from the persistent root, which is the Documents folder, so the folder's
    // own location does not show.
    EXPECT_EQ(done.message["fullPath"], "/a/b/c.bin");
    EXPECT_EQ(done.message["filesystemName"], "persistent");
    EXPECT_EQ(done.message["isFile"], true);
    EXPECT_EQ(slurp(docs / "a/b/c.bin"), body);

    spit(docs / "keep.bin", "earlier");
    struct Case {
        std::string path;
        int code;
        long status;
        std::string text;
    };
    for (const Case& c : std::vector<Case>{{"/nothing", 1, 404, "missing"},
                                           {"/same", 5, 304, ""},
                                           {"/broken", 3, 500, "server says no"}}) {
        SCOPED_TRACE(c.path);
        // Each status runs against a target that exists and one that does not. A failed download
        // must leave the first unchanged and not create the second.
        for (const std::string& target : std::vector<std::string>{(docs / "keep.bin").string(), (docs / "new.bin").string()}) {
            const auto answer = run("download", downloadArgs(server.url(c.path), target));
            EXPECT_EQ(answer.status, kError);
            EXPECT_EQ(answer.message, (Value{{"code", c.code}, {"source", server.url(c.path)}, {"target", target},
                                             {"http_status", c.status}, {"body", c.text}}));
        }
        EXPECT_EQ(slurp(docs / "keep.bin"), "earlier");
        EXPECT_FALSE(fs::exists(docs / "new.bin"));
    }
    // Covers the success too: its temporary file must have been moved or removed, not left beside
    // the result.
    EXPECT_EQ(leftovers(), 0u);
}

// Expects a refusal for each target before any request is made, then looks at the disk to see that
// nothing was written.
TEST_F(FileTransferTest, NothingIsReadOrWrittenOutsideTheRoots) {
    LoopbackServer server([](const Request&) { return Response{200, "OK", {}, "payload"}; });
    const fs::path outside = app.dir.path() / "outside";
    fs::create_directories(outside);
    // Lets a target that starts with the Documents path end up in the outside folder, which shows
    // that links have to be resolved before the check.
    fs::create_symlink(outside, docs / "link-out");
    const std::vector<std::string> targets = targetsOutsideTheRoots(docs, outside);
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        const auto answer = run("download", downloadArgs(server.url("/"), target));
        EXPECT_EQ(answer.status, kError);
        // Code 2 is the answer for a bad target as well as for a bad source URL.
        EXPECT_EQ(answer.message, shortError(2, server.url("/"), target));
    }
    // Sources are http and https only.
    for (const std::string source : {"file:///etc/hostname", "ftp://127.0.0.1/x", "not a url"}) {
        SCOPED_TRACE(source);
        const std::string target = (docs / "h.txt").string();
        EXPECT_EQ(run("download", downloadArgs(source, target)).message, shortError(2, source, target));
    }
    calls.settle();
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_FALSE(fs::exists(docs / "h.txt"));
    // The bundle page is one of the targets, so its content has to be unchanged.
    EXPECT_EQ(slurp(app.bundleDir() / "www/index.html"), "<p>");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(FileTransferTest, AnAbortAnswersOnceAndKeepsTheEarlierFile) {
    // Announces 100 bytes and holds the body back for 10 seconds, which leaves the download open
    // for the abort. The server's destructor cuts the wait short.
    LoopbackServer server([](const Request&) { return Response{200, "OK", {{"Content-Length", "100"}}, "late", 0, 10}; });
    spit(docs / "keep.bin", "earlier");
    const std::string target = (docs / "keep.bin").string();
    const std::string id = send("download", downloadArgs(server.url("/stall"), target, "job-7"));
    // Waits without the main loop, so the request has to be sent by a thread other than this one.
    ASSERT_TRUE(server.waitForRequests(1, 10));
    // A predicate that stays false runs the loop for the full 0.2 seconds, time for the response
    // headers to arrive.
    MainLoop::runUntil([] { return false; }, 0.2);

    // Unknown ids, and ids of another type, send nothing anywhere.
    const std::string unknown = send("abort", Value::array({"job-8"}));
    const std::string otherType = send("abort", Value::array({7}));
    calls.settle();
    EXPECT_TRUE(results(unknown).empty());
    EXPECT_TRUE(results(otherType).empty());
    EXPECT_TRUE(results(id).empty());

    // The second abort finds no transfer with that id and must not cause a second answer.
    const std::string abort = send("abort", Value::array({"job-7"}));
    send("abort", Value::array({"job-7"}));
    const auto answer = final(id);
    EXPECT_EQ(answer.status, kError);
    EXPECT_EQ(answer.message, shortError(4, server.url("/stall"), target));
    // Gives a late result from the cancelled transfer time to appear before the count is checked.
    // The abort command itself gets no result.
    MainLoop::runUntil([] { return false; }, 0.3);
    calls.settle();
    EXPECT_EQ(results(id).size(), 1u);
    EXPECT_TRUE(results(abort).empty());
    // The new content must not touch the target before the download is complete, so the earlier
    // file survives.
    EXPECT_EQ(slurp(docs / "keep.bin"), "earlier");
    EXPECT_EQ(leftovers(), 0u);

    // An upload waiting for its answer ends the same way.
    Upload upload{(docs / "keep.bin").string(), server.url("/up")};
    upload.id = "up-1";
    const std::string up = send("upload", upload.args());
    // The server records a request once its body has been read, so at 2 (the stalled download was
    // the first) the upload is complete and waiting for its answer.
    MainLoop::runUntil([&] { return server.requests().size() == 2; }, 10);
    send("abort", Value::array({"up-1"}));
    EXPECT_EQ(final(up).message, shortError(4, upload.source, upload.url));
    EXPECT_EQ(plugin()->activeTransferCount(), 0u);
}

// With three downloads under one id, each abort takes the most recent one still running: c, then
// b. The reset then drops a without an answer.
TEST_F(FileTransferTest, TransfersSharingAnIdAreAbortedLatestFirstAndAllReset) {
    LoopbackServer server([](const Request&) { return Response{200, "OK", {{"Content-Length", "100"}}, "late", 0, 10}; });
    const auto start = [&](const std::string& name) {
        return send("download", downloadArgs(server.url("/" + name), (docs / name).string(), "same"));
    };
    const std::string first = start("a"), second = start("b"), third = start("c");
    // Waits until all three are at the server, so none is aborted before it starts. The order that
    // counts is that of the send calls, not of arrival.
    MainLoop::runUntil([&] { return server.requests().size() == 3; }, 10);
    send("abort", Value::array({"same"}));
    calls.settle();
    EXPECT_EQ(final(third).message["code"], 4);
    EXPECT_TRUE(results(first).empty());
    EXPECT_TRUE(results(second).empty());
    send("abort", Value::array({"same"}));
    EXPECT_EQ(final(second).message["code"], 4);
    plugin()->onReset();
    MainLoop::runUntil([] { return false; }, 0.2);
    calls.settle();
    // After a reset the page is gone, so the transfer that is left ends silently where an abort
    // would have answered with code 4.
    EXPECT_TRUE(results(first).empty());
    EXPECT_EQ(plugin()->activeTransferCount(), 0u);
}

// The abort and the end of the download race, and either may win. What must hold is a single final
// result that agrees with what happened to the file.
TEST_F(FileTransferTest, AFinishedDownloadIsNotUndoneByALateAbort) {
    LoopbackServer server([](const Request&) { return Response{200, "OK", {}, "fresh"}; });
    const std::string target = (docs / "f.bin").string();
    const std::string id = send("download", downloadArgs(server.url("/"), target, 3));
    // Aborts sent while the answer is on its way.
    for (int i = 0; i < 200 && results(id).empty(); ++i) {
        // Repeated about every 5 ms until a result shows up, 200 times at most, so that some abort
        // is likely to fall close to the finish.
        send("abort", Value::array({3}));
        MainLoop::runUntil([] { return false; }, 0.005);
    }
    const auto answer = final(id);
    if (answer.status == kOk) EXPECT_EQ(slurp(target), "fresh");
    else EXPECT_EQ(answer.message["code"], 4);
    calls.settle();
    // All results minus the progress ones leaves the finals, of which there must be one.
    EXPECT_EQ(results(id).size() - progress(id).size(), 1u);
    // An abort answers at once; the worker drops its partial file when curl
    // has returned, which a slow (sanitized) build reaches later.
    MainLoop::runUntil([&] { return leftovers() == 0; }, 10);
    EXPECT_EQ(leftovers(), 0u);
}

// Resets with a download and an upload running, since both kinds have to be cancelled.
TEST_F(FileTransferTest, AResetCancelsEveryTransferWithoutAResult) {
    // Holds both answers back, so neither transfer can finish before the reset.
    LoopbackServer server([](const Request&) { return Response{200, "OK", {{"Content-Length", "100"}}, "late", 0, 10}; });
    spit(docs / "a.txt", "alpha");
    const std::string down = send("download", downloadArgs(server.url("/d"), (docs / "d.bin").string(), 1));
    const std::string up = send("upload", Upload{(docs / "a.txt").string(), server.url("/u"), {}, {}, {}, {}, false, {}, 2}.args());
    MainLoop::runUntil([&] { return server.requests().size() == 2; }, 10);
    ASSERT_EQ(server.requests().size(), 2u);
    plugin()->onReset();
    MainLoop::runUntil([] { return false; }, 0.3);
    calls.settle();
    // Equal counts mean that whatever was delivered is progress and no final result was sent.
    EXPECT_EQ(results(down).size(), progress(down).size());
    EXPECT_EQ(results(up).size(), progress(up).size());
    EXPECT_EQ(plugin()->activeTransferCount(), 0u);
    EXPECT_FALSE(fs::exists(docs / "d.bin"));
    EXPECT_EQ(leftovers(), 0u);
}

// Downloads 20 MiB and checks that the page gets far fewer steps than libcurl delivers pieces,
// that they do not go backwards and that the last one reports the full size.
TEST_F(FileTransferTest, ProgressIsCoalescedAndEndsWithTheWholeLength) {
    constexpr std::size_t kSize = 20 * 1024 * 1024;
    const std::string body(kSize, 'q');
    LoopbackServer server([&](const Request&) { return Response{200, "OK", {}, body}; });
    const std::string id = send("download", downloadArgs(server.url("/big"), (docs / "big.bin").string()));
    const auto done = final(id);
    ASSERT_EQ(done.status, kOk);
    // The limit below works out as 1280 pieces / 4, so fewer than 320 steps pass.
    const auto steps = progress(id);
    ASSERT_FALSE(steps.empty());
    // libcurl hands the body over in pieces of at most 16 KiB: 1280 of them.
    EXPECT_LT(steps.size(), kSize / (16 * 1024) / 4);
    std::uint64_t last = 0;
    // Equal neighbours are allowed, a smaller value is not; each step has to know the total.
    for (const auto& step : steps) {
        EXPECT_EQ(step.message["total"], kSize);
        EXPECT_GE(step.message["loaded"].get<std::uint64_t>(), last);
        last = step.message["loaded"].get<std::uint64_t>();
    }
    EXPECT_EQ(steps.back().message, (Value{{"lengthComputable", true}, {"loaded", kSize}, {"total", kSize}}));
    EXPECT_EQ(fs::file_size(docs / "big.bin"), kSize);
}

// When the response itself does not tell the size of the file, the plugin sends a HEAD request
// beside it to learn the total. The three cases are a helpful probe, one without a length, and a
// compressed body.
TEST_F(FileTransferTest, AResponseWithoutLengthIsSizedByAHeadRequest) {
    const std::string body(64 * 1024, 'b');
    // The same body gzip-coded: its Content-Length says nothing of the file.
    const fs::path plain = app.dir.write("plain.txt", body);
    // gzip's -n leaves the file name and time out of the compressed data.
    ASSERT_EQ(std::system(("gzip -c -n '" + plain.string() + "' > '" + plain.string() + ".gz'").c_str()), 0);
    const std::string gzipped = slurp(plain.string() + ".gz");
    struct Case {
        std::string name;
        bool coded;
        bool headKnowsLength;
    };
    for (const Case& c : std::vector<Case>{
             {"probe tells", false, true}, {"probe cannot tell", false, false}, {"coded body", true, true}}) {
        SCOPED_TRACE(c.name);
        // A new server for each case, so the two requests counted below belong to this case alone.
        LoopbackServer server([&](const Request& r) {
            if (r.method == "HEAD") {
                // The server derives Content-Length from the body it is given, so passing the real
                // body makes the header announce 65536. The other branch sends no length.
                Response head{200, "OK", {}, c.headKnowsLength ? body : ""};
                head.closeDelimited = !c.headKnowsLength;
                return head;
            }
            // The Content-Length here is that of the compressed bytes, so the plugin may not use
            // it as the total of the file it writes.
            if (c.coded) return Response{200, "OK", {{"Content-Encoding", "gzip"}}, gzipped, 0, 0.2};
            // The 0.2 second stall keeps the body back until the probe has had time to answer.
            // Otherwise the download could be over before a total is known.
            Response get{200, "OK", {}, body, 0, 0.2};
            get.closeDelimited = true;
            return get;
        });
        const std::string id = send("download", downloadArgs(server.url("/n"), (docs / "n.bin").string(),
                                                             1, false, Value{{"X-Mine", "1"}}));
        const auto done = final(id);
        ASSERT_EQ(done.status, kOk) << done.message.dump();
        EXPECT_EQ(slurp(docs / "n.bin"), body);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2u);
        // The two requests run side by side and may arrive in either order.
        const Request& probe = requests[0].method == "HEAD" ? requests[0] : requests[1];
        EXPECT_EQ(probe.method, "HEAD");
        // Asks for the uncoded form, so that the announced length is the size of the file on disk.
        // The page's own headers go along with the probe.
        EXPECT_EQ(*probe.header("Accept-Encoding"), "identity");
        EXPECT_EQ(*probe.header("X-Mine"), "1");
        const auto steps = progress(id);
        // Without a total there is no progress at all, rather than steps with an unknown length.
        if (!c.headKnowsLength) {
            EXPECT_TRUE(steps.empty());
            continue;
        }
        ASSERT_FALSE(steps.empty());
        for (const auto& step : steps) EXPECT_EQ(step.message["total"], body.size());  // never before the probe
        EXPECT_EQ(steps.back().message["loaded"], body.size());
    }
}

// Runs refused, trusted and refused again, so a trust flag that stuck to the connection or the
// plugin would show in the third download.
TEST_F(FileTransferTest, OnlyATransferThatTrustsAllHostsSkipsTheCheck) {
    const auto& certs = TestCertificates::shared();
    LoopbackServer server([](const Request& request) {
                              // The size probe runs with the same trust and answers
                              // while the body is held back.
                              Response r{200, "OK", {}, "secret", 0, 0.3};
                              // The GET has no length, so the size must come from the HEAD answer.
                              r.closeDelimited = request.method != "HEAD";
                              return r;
                          },
                          LoopbackServer::Tls{certs.selfSignedCert, certs.selfSignedKey, std::nullopt});
    const std::string target = (docs / "s.txt").string();
    const auto refused = run("download", downloadArgs(server.url("/s"), target, 1, false));
    EXPECT_EQ(refused.status, kError);
    // A failed handshake gives code 3 and leaves no file.
    EXPECT_EQ(refused.message["code"], 3);
    EXPECT_FALSE(fs::exists(target));

    const std::string id = send("download", downloadArgs(server.url("/s"), target, 2, true));
    const auto trusted = final(id);
    ASSERT_EQ(trusted.status, kOk) << trusted.message.dump();
    EXPECT_EQ(slurp(target), "secret");
    const auto methods = [&] {
        std::vector<std::string> out;
        for (const auto& r : server.requests()) out.push_back(r.method);
        return out;
    }();
    // The refused downloads fail in the handshake and are not recorded, so the one HEAD is the
    // trusted transfer's probe.
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "HEAD"), 1);
    ASSERT_FALSE(progress(id).empty());
    // The 6 bytes of "secret", as told by the probe.
    EXPECT_EQ(progress(id).back().message["total"], 6);

    // And the next one without the flag is refused again.
    EXPECT_EQ(run("download", downloadArgs(server.url("/s"), target, 3, false)).message["code"], 3);
}

// Uses an application of its own, because the fixture's was set up before the variable was set.
// The server's certificate comes from the test CA, so the download succeeds just when that bundle
// is in use.
TEST_F(FileTransferTest, TheStandardCheckUsesTheConfiguredBundle) {
    const auto& certs = TestCertificates::shared();
    // Declared before the application so that it is set while the app loads and is restored after
    // the app is destroyed.
    ScopedEnvironment bundle("LANTHORN_CA_BUNDLE", certs.caPem.string());
    TestApp other{kConfig, {{"www/index.html", "<p>"}}};
    other.factory.add<LTNFileTransfer>();
    other.factory.add<LTNFile>();
    other.load();
    PluginCalls otherCalls{other};
    LoopbackServer server([](const Request&) { return Response{200, "OK", {}, "ok"}; },
                          LoopbackServer::Tls{certs.serverCert, certs.serverKey, std::nullopt});
    const fs::path target = fs::canonical(other.paths->documents()) / "ok.txt";
    const std::string id = otherCalls.send("FileTransfer", "download", downloadArgs(server.url("/"), target.string()));
    // Stands in for final(), which reads the fixture's application and not this one.
    const auto finalOf = [&]() -> std::optional<DeliveredResult> {
        for (auto& r : deliveredResults(other.engine()->scripts))
            if (r.callbackId == id && !r.keep) return r;
        return std::nullopt;
    };
    MainLoop::runUntil([&] { return finalOf().has_value(); }, 20);
    ASSERT_TRUE(finalOf());
    EXPECT_EQ(finalOf()->status, kOk) << finalOf()->message.dump();
    EXPECT_EQ(slurp(target), "ok");
}

// A cookie set in a download's answer has to appear in a later upload, so both directions share
// one jar.
TEST_F(FileTransferTest, CookiesAreSharedAndKeptUnlessARequestBringsItsOwn) {
    spit(docs / "a.txt", "alpha");
    LoopbackServer server([](const Request& r) {
        // Max-Age makes this a persistent cookie; one without a lifetime would belong to the
        // session and might not be kept.
        if (r.target == "/login") return Response{200, "OK", {{"Set-Cookie", "session=abc; Path=/; Max-Age=3600"}}, "in"};
        return Response{200, "OK", {}, "ok"};
    });
    ASSERT_EQ(run("download", downloadArgs(server.url("/login"), (docs / "l.txt").string())).status, kOk);
    ASSERT_EQ(run("upload", Upload{(docs / "a.txt").string(), server.url("/store")}.args()).status, kOk);
    Upload own{(docs / "a.txt").string(), server.url("/own")};
    // "__cookie" is a parameter with a special meaning: its value becomes the Cookie header in
    // place of the jar's, and it is not sent as a form part.
    own.params = Value{{"__cookie", "mine=1"}, {"k", "v"}};
    ASSERT_EQ(run("upload", own.args()).status, kOk);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].header("Cookie"), nullptr);
    ASSERT_NE(requests[1].header("Cookie"), nullptr);
    EXPECT_EQ(*requests[1].header("Cookie"), "session=abc");
    ASSERT_NE(requests[2].header("Cookie"), nullptr);
    EXPECT_EQ(*requests[2].header("Cookie"), "mine=1");
    EXPECT_EQ(requests[2].body.find("__cookie"), std::string::npos);
    const fs::path jar = app.paths->library() / "Cookies" / "transfer-cookies.txt";
    // The jar may be written after the answer is delivered, so the file is polled. A file that
    // does not exist yet reads as empty text.
    MainLoop::runUntil([&] { return slurp(jar).find("session") != std::string::npos; }, 5);
    EXPECT_NE(slurp(jar).find("abc"), std::string::npos);
}

TEST(ProgressThrottleTest, AtMostOnePerTurnAndPerInterval) {
    // The fake clock makes the interval pass just when the test says so, not by chance on a slow
    // machine.
    FakeClockScope time;
    int emitted = 0;
    auto throttle = ProgressThrottle::create([&] { ++emitted; });
    // Pokes from a second thread, as a transfer would. The thread is joined first, so all 1000
    // pokes are in before the loop runs and must end as one call.
    std::thread engine([&] {
        for (int i = 0; i < 1000; ++i) throttle->poke();
    });
    engine.join();
    MainLoop::runPending();
    EXPECT_EQ(emitted, 1);
    // Within the interval: held back until it has passed.
    for (int i = 0; i < 100; ++i) throttle->poke();
    MainLoop::runPending();
    EXPECT_EQ(emitted, 1);
    // Moves past the interval. The 100 pokes held back must now give one more call, not 100.
    time.clock.advanceMs(60);
    MainLoop::runUntil([&] { return emitted == 2; }, 2);
    EXPECT_EQ(emitted, 2);
    // Nothing after stop.
    throttle->poke();
    // The poke just before has left a call pending, and stop() has to cancel that as well as later
    // ones.
    throttle->stop();
    time.clock.advanceMs(60);
    MainLoop::runUntil([] { return false; }, 0.1);
    EXPECT_EQ(emitted, 2);
}

}  // namespace
}  // namespace ltn
