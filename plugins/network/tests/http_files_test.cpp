// Uploads from and downloads into the application's files, with the "File"
// service mapped as a real application maps it.
#include <gtest/gtest.h>

#include "LocalFileFixtures.hpp"
#include "LoopbackServer.hpp"
#include "platform/AppPaths.hpp"
#include "platform/MainLoop.hpp"
#include "plugins/file/LTNFile.hpp"
#include "plugins/network/LanthornHttpPlugin.hpp"
#include "plugins/network/NetworkActivityIndicator.hpp"
#include "support/PluginCalls.hpp"

namespace ltn {
namespace {
using namespace test;
namespace fs = std::filesystem;
using Response = LoopbackServer::Response;
using Request = LoopbackServer::Request;
// Outcomes of the plugin call itself. The "status" inside an answer's message is separate: an HTTP
// status, 500 for a refused file, or -8 for an abort.
constexpr int kOk = 1, kError = 9;

// The LanthornHttp feature name is the service that call() addresses; both param values name
// classes that SetUp adds to the factory before the load.
constexpr const char* kConfig = R"(<widget id="org.lanthorn.httpfiles" version="1.0.0">
    <feature name="LanthornHttp"><param name="ios-package" value="LanthornHttpPlugin"/></feature>
    <feature name="File"><param name="ios-package" value="LTNFile"/></feature>
</widget>)";

class HttpFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        NetworkActivityIndicator::sharedActivityIndicator().stopAllActivity();
        app.factory.add<LanthornHttpPlugin>();
        app.factory.add<LTNFile>();
        app.load();
        MainLoop::runPending();
        // canonical() throws if the folder does not exist yet. Tests build their paths from the
        // result, which has no symbolic links left in it.
        docs = fs::canonical(app.paths->documents());
    }
    Answer call(const std::string& action, Value args) { return calls.call("LanthornHttp", action, std::move(args)); }
    // The plugin reads these by position, and headers come second in the array though they are the
    // fourth parameter here. files and names are parallel lists: the first name labels the first
    // file's part.
    static Value uploadArgs(const std::string& url, Value files, Value names, Value headers = Value::object(),
                            double requestId = 1) {
        return Value::array({url, std::move(headers), std::move(files), std::move(names), 20, 20, true, "text", requestId});
    }
    static Value downloadArgs(const std::string& url, const std::string& path, double requestId = 1) {
        return Value::array({url, Value::object(), path, 20, 20, true, requestId});
    }

    std::size_t leftovers() const { return downloadLeftovers(app.paths->temporary()); }

    TestApp app{kConfig, {{"www/index.html", "<p>"}}};
    PluginCalls calls{app};
    fs::path docs;
};

TEST_F(HttpFilesTest, UploadsStreamEachFileAsAPartOnTheWire) {
    spit(docs / "notes/a.txt", "alpha");
    // The length is given because the literal starts with a NUL byte, which would otherwise end
    // the string at once.
    spit(docs / "b.weird", std::string("\x00\xff\x01", 3));
    LoopbackServer server([](const Request&) { return Response{200, "OK", {{"Content-Type", "text/plain"}}, "stored"}; });
    // A page's lower-case content-type must not replace the multipart one.
    auto answer = call("uploadFiles", uploadArgs(server.url("/up"),
                                                 {"file://" + (docs / "notes/a.txt").string(),
                                                  "ltnfile://localhost/persistent/b.weird"},
                                                 {"first", "second \"q\""}, Value{{"content-type", "text/plain"}}));
    ASSERT_EQ(answer.status, kOk) << answer.message.dump();
    EXPECT_EQ(answer.field("data"), "stored");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    const std::string type = *requests[0].header("Content-Type");
    const std::string prefix = "multipart/form-data; boundary=";
    // Asserted before the cut below, since substr() throws when the value is shorter than the
    // prefix.
    ASSERT_EQ(type.rfind(prefix, 0), 0u) << type;
    const std::string b = type.substr(prefix.size());
    // The boundary is taken from the request, as the test cannot know it beforehand. Expected are
    // the last path component as file name, quotes in a name written as %22, and text/plain for
    // a.txt but application/octet-stream for b.weird.
    const std::string expected =
        "--" + b + "\r\nContent-Disposition: form-data; name=\"first\"; filename=\"a.txt\"\r\nContent-Type: text/plain\r\n\r\nalpha\r\n--" +
        b + "\r\nContent-Disposition: form-data; name=\"second %22q%22\"; filename=\"b.weird\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\n" +
        std::string("\x00\xff\x01", 3) + "\r\n--" + b + "--\r\n";
    EXPECT_EQ(requests[0].body, expected);
    EXPECT_EQ(*requests[0].header("Content-Length"), std::to_string(expected.size()));
    EXPECT_EQ(NetworkActivityIndicator::sharedActivityIndicator().activityCount(), 0);
}

TEST_F(HttpFilesTest, AFileThatCannotBeAddedAnswersOnceAndSendsNothing) {
    spit(docs / "a.txt", "alpha");
    // The link's own path lies inside the documents folder but leads out of it, so a check on the
    // path text alone would accept it.
    fs::create_symlink("/etc/hostname", docs / "link-out");
    LoopbackServer server([](const Request&) { return Response{200, "OK", {}, "ok"}; });
    const std::string good = "file://" + (docs / "a.txt").string();
    // One bad entry refuses the whole upload: the first list holds a good file and is still
    // refused. The others cover a relative path, places outside the documents folder, links
    // leading out, a foreign scheme, a folder and a value that is no string.
    const std::vector<Value> fileLists = {
        {good, "file://" + (docs / "missing.txt").string()},
        {"a.txt"},
        {"file:///etc/hostname"},
        {"/etc/hostname"},
        {"file://" + (docs / "link-out").string()},
        {"ltnfile://localhost/persistent/link-out"},
        {"ltnfile://localhost/persistent/../../../../../../etc/hostname"},
        {"https://example.com/etc/hostname"},
        {"file://" + docs.string()},  // a folder
        {42},
    };
    for (const Value& files : fileLists) {
        SCOPED_TRACE(files.dump());
        Value names = Value::array();
        // One name per file, two for the first list, so the refusal can only come from the files
        // and not from lists of unequal length.
        for (std::size_t i = 0; i < files.size(); ++i) names.push_back("f");
        auto answer = call("uploadFiles", uploadArgs(server.url("/up"), files, names));
        EXPECT_EQ(answer.status, kError);
        EXPECT_EQ(answer.message, (Value{{"status", 500}, {"error", "Could not add file to post body."}}));
    }
    // Gives a request started by mistake time to reach the server before its list is checked.
    MainLoop::runUntil([] { return false; }, 0.2);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(NetworkActivityIndicator::sharedActivityIndicator().activityCount(), 0);
}

TEST_F(HttpFilesTest, DownloadsTakeTheirPlaceOnlyWhenTheyWhollySucceed) {
    const std::string body(300 * 1024, 'z');
    // The handler refers to body, so body is declared first and destroyed after the server.
    LoopbackServer server([&](const Request& r) {
        if (r.target == "/big") return Response{200, "OK", {{"Content-Type", "application/octet-stream"}}, body};
        // Announces 100 bytes but has only the 4 of "late", so this transfer is still open when
        // the abort comes.
        if (r.target == "/stall") return Response{200, "OK", {{"Content-Length", "100"}}, "late", 0, 10};
        return Response{404, "Not Found", {}, "missing"};
    });
    // Missing folders are made; the answer carries the entry record.
    auto done = call("downloadFile", downloadArgs(server.url("/big"), "file://" + (docs / "a/b/c.bin").string()));
    ASSERT_EQ(done.status, kOk) << done.message.dump();
    EXPECT_EQ(done.integer("status"), 200);
    EXPECT_EQ(done.field("url"), server.url("/big"));
    // Paths in the entry are relative to the file system's root, so docs/a/b/c.bin becomes
    // /a/b/c.bin.
    EXPECT_EQ(done.message["file"]["fullPath"], "/a/b/c.bin");
    EXPECT_EQ(done.message["file"]["filesystemName"], "persistent");
    EXPECT_FALSE(done.has("data"));
    EXPECT_EQ(slurp(docs / "a/b/c.bin"), body);

    // A 404 writes nothing and keeps the earlier file.
    spit(docs / "keep.bin", "earlier");
    auto missing = call("downloadFile", downloadArgs(server.url("/nothing"), (docs / "keep.bin").string()));
    EXPECT_EQ(missing.status, kError);
    EXPECT_EQ(missing.integer("status"), 404);
    EXPECT_EQ(missing.field("error"), "There was an error downloading the file");
    EXPECT_FALSE(missing.has("data"));
    EXPECT_EQ(slurp(docs / "keep.bin"), "earlier");
    auto none = call("downloadFile", downloadArgs(server.url("/nothing"), (docs / "new.bin").string()));
    EXPECT_EQ(none.integer("status"), 404);
    EXPECT_FALSE(fs::exists(docs / "new.bin"));

    // Aborted in the middle: one answer, the earlier file intact.
    const std::string id = calls.send("LanthornHttp", "downloadFile",
                                      downloadArgs(server.url("/stall"), (docs / "keep.bin").string(), 9));
    // The stalled request is the fourth to reach this server, after /big and the two calls for
    // /nothing.
    MainLoop::runUntil([&] { return server.requests().size() >= 4; }, 10);
    // Time for the start of the reply to arrive, so the abort falls inside the download.
    MainLoop::runUntil([] { return false; }, 0.3);
    EXPECT_EQ(call("abort", Value::array({9})).message, (Value{{"aborted", true}}));
    // The abort call had its own answer; the download still answers under its own id, with -8.
    auto aborted = calls.wait(id);
    EXPECT_EQ(aborted.status, kError);
    EXPECT_EQ(aborted.integer("status"), -8);
    EXPECT_EQ(aborted.field("error"), "There was an error downloading the file");
    calls.settle();
    EXPECT_EQ(slurp(docs / "keep.bin"), "earlier");
    // No partly written temporary file may outlive the 404s or the abort.
    EXPECT_EQ(leftovers(), 0u);

    // An existing file is replaced by a successful download.
    auto replaced = call("downloadFile", downloadArgs(server.url("/big"), (docs / "keep.bin").string()));
    EXPECT_EQ(replaced.status, kOk);
    EXPECT_EQ(slurp(docs / "keep.bin"), body);
    EXPECT_EQ(leftovers(), 0u);
    EXPECT_EQ(NetworkActivityIndicator::sharedActivityIndicator().activityCount(), 0);
}

TEST_F(HttpFilesTest, DownloadsGoNowhereOutsideTheWritableRoots) {
    LoopbackServer server([](const Request&) { return Response{200, "OK", {}, "payload"}; });
    // Lies in the test's directory but under no writable root; the link in docs makes it reachable
    // by a path that looks local.
    const fs::path outside = app.dir.path() / "outside";
    fs::create_directories(outside);
    fs::create_symlink(outside, docs / "link-out");
    const std::vector<std::string> targets = targetsOutsideTheRoots(docs, outside);
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        auto answer = call("downloadFile", downloadArgs(server.url("/"), target));
        EXPECT_EQ(answer.status, kError);
        EXPECT_EQ(answer.integer("status"), 500);
    }
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(slurp(app.bundleDir() / "www/index.html"), "<p>");
    EXPECT_TRUE(server.requests().empty());  // refused before anything was sent

    // Sources are http and https only.
    auto local = call("downloadFile", downloadArgs("file:///etc/hostname", (docs / "h.txt").string()));
    EXPECT_EQ(local.status, kError);
    EXPECT_FALSE(fs::exists(docs / "h.txt"));
}

}  // namespace
}  // namespace ltn
