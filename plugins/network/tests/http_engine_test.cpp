/*
 * Runs HttpEngine on its own against a local server and checks how requests end: dropped by a
 * shutdown, failed by a full sink, or completed after a redirect. A test builds its request with
 * get(), gives it to start() with the handler from recordInto(), then runs the main loop until the
 * Outcome is marked as called. After shutdown() the loop is run to show that no call comes.
 */
#include <gtest/gtest.h>

#include "LoopbackServer.hpp"
#include "platform/MainLoop.hpp"
#include "plugins/network/HttpEngine.hpp"

namespace ltn {
namespace {
using namespace test;
using Response = LoopbackServer::Response;
using Request = LoopbackServer::Request;

struct Outcome {
    bool called = false;
    HttpCompletion completion;
};

// The handler keeps a reference, so the Outcome must still exist whenever the handler can run.
HttpCompletionHandler recordInto(Outcome& outcome) {
    return [&outcome](HttpCompletion&& c) {
        outcome.called = true;
        outcome.completion = std::move(c);
    };
}

HttpRequest get(const std::string& url) {
    HttpRequest request;
    request.url = url;
    request.timeoutSeconds = 20;
    return request;
}

TEST(HttpEngine, ShutdownDropsRunningRequestsWithoutCallingBack) {
    LoopbackServer slow([](const Request&) { return Response{200, "OK", {}, "late", 0.3}; });
    Outcome outcome;
    {
        HttpEngine engine;
        engine.start(get(slow.url("/")), recordInto(outcome));
        // Shutdown has to meet a request already on the wire, so the test first waits for the
        // server to see it.
        ASSERT_TRUE(slow.waitForRequests(1, 10));
        EXPECT_EQ(engine.activeCount(), 1u);
        engine.shutdown();
        EXPECT_EQ(engine.activeCount(), 0u);
    }
    // 0.8 seconds outlasts the 0.3 second reply, so a late completion would show up here.
    MainLoop::runUntil([] { return false; }, 0.8);
    EXPECT_FALSE(outcome.called);
}

TEST(HttpEngine, ABodyPastTheSinkLimitFailsWithoutAResponse) {
    LoopbackServer server([](const Request&) { return Response{200, "OK", {}, std::string(100, 'x')}; });
    HttpEngine engine;
    Outcome outcome;
    HttpRequest request = get(server.url("/"));
    // The sink takes 10 bytes and the server sends 100, so the body cannot fit although the status
    // is 200.
    request.sink = std::make_unique<MemoryBodySink>(10);
    engine.start(std::move(request), recordInto(outcome));
    ASSERT_TRUE(MainLoop::runUntil([&] { return outcome.called; }, 20));
    EXPECT_EQ(outcome.completion.outcome, HttpCompletion::Outcome::Failed);
    EXPECT_EQ(outcome.completion.error, HttpTransportError::ResponseTooLarge);
    EXPECT_FALSE(outcome.completion.response);
}

TEST(HttpEngine, AStreamedBodyIsSentAgainAfterA307) {
    LoopbackServer server([](const Request& r) {
        if (r.target == "/old") return Response{307, "Temporary Redirect", {{"Location", "/new"}}, ""};
        return Response{200, "OK", {}, r.body};
    });
    HttpEngine engine;
    Outcome outcome;
    HttpRequest request = get(server.url("/old"));
    request.method = "PUT";
    // Two segments make one body, "part one, " plus "two". A 307 keeps the method and body, so the
    // source must be readable from its start a second time.
    auto body = std::make_unique<SegmentedBodySource>();
    body->appendText("part one, ");
    body->appendBytes(std::make_shared<const Bytes>(Bytes{'t', 'w', 'o'}));
    request.body = std::move(body);
    request.headers = {{"Content-Type", "text/plain"}};
    engine.start(std::move(request), recordInto(outcome));
    ASSERT_TRUE(MainLoop::runUntil([&] { return outcome.called; }, 20));
    ASSERT_EQ(outcome.completion.outcome, HttpCompletion::Outcome::Completed);
    EXPECT_EQ(outcome.completion.response->status, 200);
    EXPECT_EQ(outcome.completion.response->url, server.url("/new"));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].method, "PUT");
    EXPECT_EQ(requests[0].body, "part one, two");
    EXPECT_EQ(requests[1].body, "part one, two");
}

}  // namespace
}  // namespace ltn
