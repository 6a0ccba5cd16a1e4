/*
 * Sends plugin results and scripts through the command delegate and compares the exact JavaScript
 * text that a recording engine was asked to evaluate. Most tests use a fixture with a loaded app
 * and a probe plugin that answers commands. A script normally waits until the main loop runs;
 * inside a queue pass on the main thread it goes out at once, unless earlier scripts are still
 * waiting. What the page side announces changes the form of results, to slices, arrays or byte
 * references, and holds until the engine's web view posts a reset.
 */
#include <gtest/gtest.h>

#include <thread>

#include "bridge/LTNCommandDelegateImpl.hpp"
#include "bridge/LTNNotificationNames.hpp"
#include "bridge/LTNResultScripts.hpp"
#include "platform/Log.hpp"
#include "platform/Utf8.hpp"
#include "platform/MainLoop.hpp"
#include "platform/WorkerPool.hpp"
#include "support/TestSupport.hpp"

namespace ltn {
namespace {
using namespace test;
using S = LTNCommandStatus;

constexpr const char* kConfig = R"(<widget id="org.lanthorn.delegatetest">
    <feature name="Probe"><param name="ios-package" value="ProbePlugin"/></feature>
</widget>)";

// json goes in as it stands, so a string has to bring its own quotes: id cb, status 1, "abc" and
// keep 0 give nativeCallback('cb',1,"abc",0, 0). The last 0 is fixed.
std::string callbackScript(const std::string& id, int status, const std::string& json, int keep) {
    return "lanthorn.require('lanthorn/exec').nativeCallback('" + id + "'," + std::to_string(status) + "," + json +
           "," + std::to_string(keep) + ", 0)";
}

// Each test gets its own loaded app. engine is a plain pointer to an object the app keeps, while
// probe is a shared owner that, being declared after app, is released before it.
class DelegateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The engine and the plugin are fetched only after load(), and the scripts that loading
        // scheduled are run and cleared first, or they would count as the test's own.
        app.load();
        MainLoop::runPending();
        engine = app.engine();
        engine->scripts.clear();
        probe = std::dynamic_pointer_cast<ProbePlugin>(app.controller->getCommandInstance("probe"));
    }
    LTNCommandDelegateImpl& delegate() { return app.controller->commandDelegate(); }

    TestApp app{kConfig, {{"www/index.html", "<p>"}, {"www/css/app.css", "p{}"}}};
    RecordingEngine* engine = nullptr;
    std::shared_ptr<ProbePlugin> probe;
};

TEST_F(DelegateTest, ResultScriptIsExact) {
    LTNPluginResult keep = LTNPluginResult::messageAsString(S::Ok, "abc");
    keep.setKeepCallbackAsBool(true);
    delegate().sendPluginResult(LTNPluginResult::messageAsString(S::Ok, "abc"), "cb");
    delegate().sendPluginResult(keep, "cb");
    delegate().sendPluginResult(LTNPluginResult(), "cb");
    delegate().sendPluginResult(LTNPluginResult::messageAsBool(S::Error, true), "cb");
    MainLoop::runPending();
    // A result built without arguments has status 0 and a null message; Ok is 1 and Error is 9.
    // The first script is spelled out in full, which ties the text built by callbackScript to a
    // fixed form.
    EXPECT_EQ(engine->scripts, (std::vector<std::string>{
                                   "lanthorn.require('lanthorn/exec').nativeCallback('cb',1,\"abc\",0, 0)",
                                   callbackScript("cb", 1, "\"abc\"", 1),
                                   callbackScript("cb", 0, "null", 0),
                                   callbackScript("cb", 9, "true", 0),
                               }));
}

TEST_F(DelegateTest, CallbackIdentifiersAreChecked) {
    struct Case {
        std::optional<std::string> id;
        bool delivered;
        bool logged;
    } cases[] = {
        {std::string(100, 'a'), true, false}, {std::string(101, 'a'), false, true}, {"", true, false},
        {"A-z_0.9", true, false},             {"has space", false, true},           {"quo'te", false, true},
        {"ev\"il", false, true},              {std::nullopt, false, true},          {"INVALID", false, false},
    };
    // The limit is 100 characters inclusive, and an empty id is delivered. INVALID is the one id
    // here that is dropped without a log line, so a command can use it when no answer is wanted,
    // as announce() does below.
    for (const auto& c : cases) {
        engine->scripts.clear();
        LogCapture log;
        delegate().sendPluginResult(LTNPluginResult::resultWithStatus(S::Ok), c.id);
        MainLoop::runPending();
        EXPECT_EQ(engine->scripts.size(), c.delivered ? 1u : 0u) << c.id.value_or("(none)");
        EXPECT_EQ(log.contains("Invalid callback id received by sendPluginResult"), c.logged) << c.id.value_or("(none)");
    }
}

TEST_F(DelegateTest, DeliveryIsImmediateOnlyInsideAPassOnTheMainThread) {
    // Set from inside the action each time it runs, so it tells whether the answer was evaluated
    // before the action returned: 1 for at once, 0 for deferred.
    std::size_t scriptsDuringAction = 0;
    probe->on("answer", [&](const CommandPtr& c) {
        probe->sendOk(c, "now");
        scriptsDuringAction = engine->scripts.size();
    });
    // Inside a queue pass on the main thread: evaluated at once.
    app.controller->commandQueue().enqueueCommandBatch(Value::array({wire("p", "probe", "answer")}).dump());
    app.controller->commandQueue().executePending();
    EXPECT_EQ(scriptsDuringAction, 1u);

    // A script message outside a pass: scheduled for a later turn.
    engine->scripts.clear();
    app.controller->commandQueue().executeWire(wire("q", "probe", "answer"));
    EXPECT_EQ(scriptsDuringAction, 0u);
    MainLoop::runPending();
    EXPECT_EQ(engine->scripts.size(), 1u);

    // A script message the engine hands over runs as a pass of its own...
    engine->scripts.clear();
    app.controller->commandQueue().executeMessage(wire("m", "probe", "answer"));
    EXPECT_EQ(scriptsDuringAction, 1u);
    // ...unless a script scheduled earlier still waits: then it keeps its place.
    engine->scripts.clear();
    delegate().evalJs("earlier()");
    app.controller->commandQueue().executeMessage(wire("n", "probe", "answer"));
    EXPECT_EQ(scriptsDuringAction, 0u);
    MainLoop::runPending();
    // Had the message's answer run at once, it would have overtaken earlier(); instead the two
    // arrive in the order they were sent.
    ASSERT_EQ(engine->scripts.size(), 2u);
    EXPECT_NE(engine->scripts[0].find("earlier()"), std::string::npos);

    // Delayed flush: deferred even inside the pass.
    engine->scripts.clear();
    app.controller->commandQueue().enqueueCommandBatch(Value::array({wire("r", "probe", "answer")}).dump());
    delegate().flushCommandQueueWithDelayedJs();
    EXPECT_EQ(scriptsDuringAction, 0u);
    MainLoop::runPending();
    EXPECT_EQ(engine->scripts.size(), 1u);
}

TEST_F(DelegateTest, ResultsFromOtherThreadsKeepTheirOrder) {
    delegate().sendPluginResult(LTNPluginResult::messageAsInt(S::Ok, 0), "first");
    std::thread worker([&] {
        for (int i = 1; i <= 50; ++i) delegate().sendPluginResult(LTNPluginResult::messageAsInt(S::Ok, i), "bg");
    });
    // Joining first means that the sends are done before the script list is read. The list is
    // still empty because these results wait for the main loop, which then runs 1 + 50 scripts.
    worker.join();
    EXPECT_TRUE(engine->scripts.empty());
    MainLoop::runPending();
    ASSERT_EQ(engine->scripts.size(), 51u);
    EXPECT_EQ(engine->scripts[0], callbackScript("first", 1, "0", 0));
    for (int i = 1; i <= 50; ++i) EXPECT_EQ(engine->scripts[static_cast<std::size_t>(i)], callbackScript("bg", 1, std::to_string(i), 0));
}

// Every script of a result, in order.
std::vector<std::string> resultScripts(const LTNPluginResult& result, const std::string& callbackId,
                                       std::size_t sliceBytes) {
    LTNResultScripts scripts(result, callbackId, sliceBytes);
    std::vector<std::string> out;
    while (auto script = scripts.next()) out.push_back(std::move(*script));
    return out;
}

// The text a "nativeCallbackPart" script hands over, read back as JSON.
std::string partText(const std::string& script, const std::string& id) {
    const std::string head = "lanthorn.require('lanthorn/exec').nativeCallbackPart('" + id + "',";
    EXPECT_EQ(script.rfind(head, 0), 0u) << script.substr(0, 80);
    EXPECT_EQ(script.back(), ')');
    // Without the head and the closing parenthesis one JSON string literal is left. Reading it
    // back undoes the escapes, so callers measure and compare the text itself and not its script
    // form.
    auto parsed = parseJson(script.substr(head.size(), script.size() - head.size() - 1));
    EXPECT_TRUE(parsed.value && parsed.value->is_string()) << script.substr(0, 80);
    return parsed.value && parsed.value->is_string() ? parsed.value->get<std::string>() : std::string();
}

TEST(ResultScripts, LargePayloadsAreSlicedOnCharacterBoundaries) {
    // Two-, three- and four-byte characters and a line separator sit across
    // every possible cut of a 7-byte slice.
    const std::string text = "a\xC3\xA9" "b\xE2\x80\xA8" "c\xF0\x9F\x98\x80" "d'\"\\\n\xC3\xA9\xF0\x9F\x98\x80xyz";
    struct Case {
        const char* name;
        LTNPluginResult result;
        // Objects and bytes travel as JSON text cut into pieces, to be parsed after joining, while
        // a string travels as its own characters. The third argument of nativeCallbackJoined
        // carries this flag.
        bool isJson;
    } cases[] = {
        {"string", LTNPluginResult::messageAsString(S::Ok, text), false},
        {"object", LTNPluginResult::messageAsDictionary(S::Error, Value{{"data", text}, {"n", 42}}), true},
        {"bytes", LTNPluginResult::messageAsArrayBuffer(S::Ok, Bytes(40, 0xAB)), true},
    };
    for (auto& c : cases) {
        c.result.setKeepCallbackAsBool(true);
        const auto scripts = resultScripts(c.result, "cb7", 7);
        ASSERT_GT(scripts.size(), 2u) << c.name;
        std::string joined;
        for (std::size_t i = 0; i + 1 < scripts.size(); ++i) {
            const std::string part = partText(scripts[i], "cb7");
            // A slice may be shorter than 7 bytes. One that starts at the double quote can hold
            // the quote, backslash, newline and é, 5 bytes in all, since the four-byte character
            // after them would make 9.
            EXPECT_LE(part.size(), 7u) << c.name;
            EXPECT_TRUE(isValidUtf8(part)) << c.name << " slice " << i;
            joined += part;
        }
        const std::string status = std::to_string(static_cast<int>(c.result.status()));
        EXPECT_EQ(scripts.back(), "lanthorn.require('lanthorn/exec').nativeCallbackJoined('cb7'," + status +
                                      (c.isJson ? ",1,1)" : ",0,1)"))
            << c.name;
        // JSON has no form for raw bytes, so the joined text is compared with the message after
        // its bytes were turned into array buffer objects.
        if (c.isJson) EXPECT_EQ(parseJson(joined).value, bytesToArrayBufferObjects(c.result.message())) << c.name;
        else EXPECT_EQ(joined, text);
    }
}

TEST(ResultScripts, PayloadsWithinASliceKeepTheSingleScript) {
    // The 64-character string equals the slice size and stays whole, so the limit is inclusive and
    // does not count the quotes around it. The first dictionary comes to 48 bytes of JSON, 40 for
    // the value and 8 for key and punctuation.
    for (const auto& result : {LTNPluginResult::messageAsString(S::Ok, std::string(64, 'x')),
                               LTNPluginResult::messageAsDictionary(S::Ok, Value{{"k", std::string(40, 'y')}}),
                               LTNPluginResult::messageAsInt(S::Ok, 7), LTNPluginResult::resultWithStatus(S::Ok)}) {
        EXPECT_EQ(resultScripts(result, "one", 64), std::vector<std::string>{resultScript(result, "one")});
    }
}

// With the callback id INVALID an answer would be dropped silently, so announcing leaves no script
// behind to be counted.
void announce(TestApp& app, Value features) {
    app.controller->commandQueue().executeWire(wire("INVALID", "LanthornBridge", "announce", Value::array({features})));
}

TEST_F(DelegateTest, OnlyAPageSideThatAnnouncedSlicesGetsThem) {
    const std::string big(kResultSliceBytes + 10, 'y');
    const auto scriptsFor = [&](const std::string& id) {
        engine->scripts.clear();
        delegate().sendPluginResult(LTNPluginResult::messageAsString(S::Ok, big), id);
        MainLoop::runPending();
        return engine->scripts;
    };
    // The plain contract: one nativeCallback, whatever the size.
    EXPECT_EQ(scriptsFor("plain"), std::vector<std::string>{callbackScript("plain", 1, "\"" + big + "\"", 0)});
    announce(app, {{"slicedResults", "yes"}, {"other", true}});  // only true counts
    EXPECT_EQ(scriptsFor("still").size(), 1u);
    announce(app, {{"slicedResults", true}});
    EXPECT_EQ(delegate().pageFeatures(), LTNPageFeatures{true});
    EXPECT_GT(scriptsFor("sliced").size(), 1u);
    // A new page starts plain again; another web view's navigation does not count.
    int otherView = 0;
    // The sender is compared by address, so a notification from an unrelated object leaves the
    // features on, while one from the engine's own web view clears them.
    NotificationCenter::shared().post(LTNPluginResetNotification, &otherView);
    EXPECT_TRUE(delegate().pageFeatures().slicedResults);
    NotificationCenter::shared().post(LTNPluginResetNotification, engine->engineWebView());
    EXPECT_EQ(scriptsFor("again").size(), 1u);
}

TEST_F(DelegateTest, APageSideThatTakesResultArraysGetsOnePathAndOneJsonValue) {
    const auto scriptFor = [&](LTNPluginResult result, const std::string& id) {
        engine->scripts.clear();
        delegate().sendPluginResult(result, id);
        MainLoop::runPending();
        return engine->scripts;
    };
    const LTNPluginResult text = LTNPluginResult::messageAsString(S::Ok, "caf\xC3\xA9 \xE2\x80\xA8 'q' \"d\" \\ </script>");
    EXPECT_EQ(scriptFor(text, "plain").front().rfind("lanthorn.require('lanthorn/exec').nativeCallback('plain',", 0), 0u);
    announce(app, {{"resultArrays", true}, {"slicedResults", true}});
    EXPECT_TRUE(delegate().pageFeatures().resultArrays);
    LTNPluginResult kept = LTNPluginResult::messageAsDictionary(S::Error, Value{{"code", 3}, {"list", Value::array({1.5, nullptr})}});
    kept.setKeepCallbackAsBool(true);
    struct Case {
        LTNPluginResult result;
        Value expected;  // [id, status, message, keep]
    } cases[] = {
        {text, Value::array({"t1", 1, text.message(), 0})},
        {kept, Value::array({"k.2-x_", 9, kept.message(), 1})},
        {LTNPluginResult::resultWithStatus(S::Ok), Value::array({"n3", 1, nullptr, 0})},
    };
    const std::string head = "lanthorn.nativeResult(";
    // The status and keep values must match the result: the second row is an Error whose callback
    // is kept, hence 9 and 1. A result without a message still fills its place with null, so the
    // array has four elements in each row.
    for (const auto& c : cases) {
        const auto scripts = scriptFor(c.result, c.expected[0].get<std::string>());
        ASSERT_EQ(scripts.size(), 1u);
        const std::string& script = scripts.front();
        ASSERT_EQ(script.rfind(head, 0), 0u) << script;
        ASSERT_EQ(script.back(), ')');
        // Strict JSON between the parentheses: what the engine's JSON reader takes.
        auto parsed = parseJson(script.substr(head.size(), script.size() - head.size() - 1));
        ASSERT_TRUE(parsed.value) << script;
        EXPECT_EQ(*parsed.value, c.expected) << script;
    }
    // Slices keep their own scripts; a new page starts plain again.
    EXPECT_GT(scriptFor(LTNPluginResult::messageAsString(S::Ok, std::string(kResultSliceBytes + 1, 'z')), "big").size(), 1u);
    NotificationCenter::shared().post(LTNPluginResetNotification, engine->engineWebView());
    EXPECT_EQ(scriptFor(text, "again").front().rfind("lanthorn.require('lanthorn/exec').nativeCallback('again',", 0), 0u);
}

TEST_F(DelegateTest, ScreenshotSignalsReachTheShellAndAnswerNothing) {
    std::vector<std::string> heard;
    std::vector<Subscription> subscriptions;
    for (const char* name : {LTNScreenshotWaitNotification, LTNScreenshotReadyNotification})
        subscriptions.push_back(NotificationCenter::shared().addObserver(
            name, nullptr, [&heard, name](const Notification&) { heard.push_back(name); }));
    LTNCommandQueue& queue = app.controller->commandQueue();
    EXPECT_TRUE(queue.executeWire(wire("INVALID", "LanthornBridge", "screenshotWait")));
    // This call has a usable callback id, so an answer to it would show up among the scripts. An
    // answer to INVALID would be dropped anyway and prove nothing.
    EXPECT_TRUE(queue.executeWire(wire("b1", "LanthornBridge", "screenshotReady")));
    MainLoop::runPending();
    EXPECT_EQ(heard, (std::vector<std::string>{LTNScreenshotWaitNotification, LTNScreenshotReadyNotification}));
    EXPECT_TRUE(engine->scripts.empty()) << "the page's calls send no callback and get none";
}

TEST_F(DelegateTest, LargeBytesGoByReferenceOnlyToAPageSideThatTakesThem) {
    const std::string base = "app://localhost/_lanthorn_bytes_/";
    app.controller->byteStore().setBaseURL(base);
    // Exactly the threshold, so a payload of that size must already go by reference.
    const Bytes big(kByteReferenceThreshold, 0xC3);
    const auto messageFor = [&](const std::string& id) {
        engine->scripts.clear();
        delegate().sendPluginResult(LTNPluginResult::messageAsMultipart(S::Ok, Value::array({Value::binary(big), 1})), id);
        MainLoop::runPending();
        EXPECT_EQ(engine->scripts.size(), 1u);
        const std::string& script = engine->scripts.at(0);
        const std::string prefix = "lanthorn.require('lanthorn/exec').nativeCallback('" + id + "',1,";
        EXPECT_EQ(script.rfind(prefix, 0), 0u);
        // Cuts away the fixed text before and after the message, which leaves its JSON alone. The
        // tail holds only for a callback that is not kept.
        return Value::parse(script.substr(prefix.size(), script.size() - prefix.size() - std::string(",0, 0)").size()));
    };
    // A page side that said nothing: Base64, as ever.
    Value plain = messageFor("plain");
    // Base64 turns each started group of 3 bytes into 4 characters. Adding 2 makes the integer
    // division round up, so 4 bytes would give 6 / 3 * 4 = 8 characters.
    EXPECT_EQ(plain["messages"][0]["data"].get<std::string>().size(), (big.size() + 2) / 3 * 4);
    EXPECT_EQ(app.controller->byteStore().count(), 0u);

    // One that takes references: marked, and the bytes wait in the store.
    engine->scripts.clear();
    // This announcement uses a deliverable callback id because its answer matters: it tells the
    // page the base URL, which therefore has to be set on the store beforehand.
    app.controller->commandQueue().executeWire(
        wire("LanthornBridge0", "LanthornBridge", "announce", Value::array({{{"byteReferences", true}}})));
    MainLoop::runPending();
    ASSERT_EQ(engine->scripts.size(), 1u);
    EXPECT_NE(engine->scripts[0].find("{\"byteReferences\":\"" + base + "\"}"), std::string::npos) << engine->scripts[0];
    Value marked = messageFor("marked");
    EXPECT_EQ(marked["LTNType"], "ByteReferences");
    const Value& part = marked["message"]["messages"][0];
    EXPECT_EQ(part["byteLength"], big.size());
    EXPECT_EQ(marked["message"]["messages"][1], 1);
    // The reference is the base URL followed by the store's key, so dropping the base gives what
    // take() expects. Taking removes the entry, which is why the count after the next message is 1
    // and not 2.
    auto bytes = app.controller->byteStore().take(part["ref"].get<std::string>().substr(base.size()));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, big);

    // A new page forgets the capability and what the last one left unread.
    messageFor("unread");
    EXPECT_EQ(app.controller->byteStore().count(), 1u);
    NotificationCenter::shared().post(LTNPluginResetNotification, engine->engineWebView());
    EXPECT_EQ(app.controller->byteStore().count(), 0u);
    EXPECT_TRUE(messageFor("after")["messages"][0].contains("data"));
}

TEST_F(DelegateTest, SlicedResultsGoOneAtATimeAndLaterScriptsWaitBehindThem) {
    announce(app, {{"slicedResults", true}});
    // Two full slices and a rest of 10 bytes make 3 parts. With the joining call, the short answer
    // and lateScript() that comes to the 6 scripts expected below.
    const std::string big(kResultSliceBytes * 2 + 10, 'z');
    probe->on("answer", [&](const CommandPtr& c) {
        probe->sendOk(c, big);
        probe->sendOk(c, "after");
    });
    app.controller->commandQueue().enqueueCommandBatch(Value::array({wire("big", "probe", "answer")}).dump());
    app.controller->commandQueue().executePending();
    // The first slice went at once; the next waits for the page to run it.
    ASSERT_EQ(engine->scripts.size(), 1u);
    delegate().evalJs("lateScript()");
    MainLoop::runPending();
    ASSERT_EQ(engine->scripts.size(), 6u);
    std::string joined;
    for (std::size_t i = 0; i < 3; ++i) joined += partText(engine->scripts[i], "big");
    EXPECT_EQ(joined, big);
    EXPECT_EQ(engine->scripts[3], "lanthorn.require('lanthorn/exec').nativeCallbackJoined('big',1,0,0)");
    EXPECT_EQ(engine->scripts[4], callbackScript("big", 1, "\"after\"", 0));
    EXPECT_NE(engine->scripts[5].find("lateScript()"), std::string::npos);

    // Once the slices are through, scripts go straight out again.
    engine->scripts.clear();
    app.controller->commandQueue().enqueueCommandBatch(Value::array({wire("small", "probe", "echo", Value::array({1}))}).dump());
    app.controller->commandQueue().executePending();
    EXPECT_EQ(engine->scripts.size(), 1u);
}

TEST_F(DelegateTest, EvalJsWrapsAndSynchronousFormRunsAtOnce) {
    // With false the script runs before evalJs returns; without it the script waits for the main
    // loop, as the unchanged count after later() shows.
    delegate().evalJs("doIt()", false);
    ASSERT_EQ(engine->scripts.size(), 1u);
    EXPECT_EQ(engine->scripts[0],
              "try{lanthorn.require('lanthorn/exec').nativeEvalAndFetch(function(){doIt()})}catch(e){console.log("
              "'exception nativeEvalAndFetch : '+e);};");
    delegate().evalJs("later()");
    EXPECT_EQ(engine->scripts.size(), 1u);
    MainLoop::runPending();
    EXPECT_EQ(engine->scripts.size(), 2u);
}

TEST_F(DelegateTest, StringResultsOfEvaluationsRunAsCommands) {
    struct Case {
        LTNScriptResult answer;
        std::size_t commandsRun;
    } cases[] = {
        {{LTNScriptResult::Kind::String, Value::array({wire("e1", "probe", "record"), wire("e2", "probe", "record")}).dump()}, 2},
        {{LTNScriptResult::Kind::String, ""}, 0},
        {{LTNScriptResult::Kind::Other, Value::array({wire("e3", "probe", "record")}).dump()}, 0},
        {{LTNScriptResult::Kind::Error, "ReferenceError"}, 0},
    };
    // Only a string result is read as a batch of commands. The third row carries a well-formed
    // batch under the kind Other and still runs nothing, and an empty string holds no commands.
    for (const auto& c : cases) {
        probe->received.clear();
        engine->answer = [&](const std::string&) { return c.answer; };
        delegate().evalJs("x()", false);
        MainLoop::runPending();
        EXPECT_EQ(probe->received.size(), c.commandsRun) << c.answer.text;
    }
}

TEST_F(DelegateTest, WhatResultScriptsReturnIsRunUnlessThePageSideSaidTheyReturnNothing) {
    // A page side of the plain contract may hand back the commands its
    // callbacks queued as the value of the result script.
    const std::string queued = Value::array({wire("q1", "probe", "record")}).dump();
    engine->answer = [&](const std::string&) { return LTNScriptResult{LTNScriptResult::Kind::String, queued}; };
    // The announcement stays in force until the page is reset, so the round without it has to come
    // first.
    for (const bool returnsNothing : {false, true}) {
        if (returnsNothing) announce(app, {{"resultsReturnNothing", true}});
        // Runs what is still waiting before received is cleared, so that only commands caused by
        // the next script are counted.
        MainLoop::runPending();
        probe->received.clear();
        delegate().sendPluginResult(LTNPluginResult::messageAsString(S::Ok, "r"), "cb");
        MainLoop::runPending();
        EXPECT_EQ(probe->received.size(), returnsNothing ? 0u : 1u) << returnsNothing;
        // Other evaluations still hand back their commands.
        probe->received.clear();
        delegate().evalJs("x()", false);
        MainLoop::runPending();
        EXPECT_EQ(probe->received.size(), 1u) << returnsNothing;
    }
}

TEST_F(DelegateTest, PathForResourceSearchesTheWebFolder) {
    EXPECT_EQ(delegate().pathForResource("css/app.css"), (app.bundleDir() / "www/css/app.css").string());
    EXPECT_EQ(delegate().pathForResource("index.html"), (app.bundleDir() / "www/index.html").string());
    EXPECT_FALSE(delegate().pathForResource("css/missing.css"));
    // config.xml exists one level above www, so these two are refused for leaving the web folder
    // and not for want of a file.
    EXPECT_FALSE(delegate().pathForResource("../config.xml"));
    EXPECT_FALSE(delegate().pathForResource("css/../../config.xml"));
}

TEST_F(DelegateTest, BackgroundWorkAnswersAndItsFailuresAreReported) {
    LogCapture log;
    app.controller->commandQueue().executeWire(wire("bg1", "probe", "background"));
    app.controller->commandQueue().executeWire(wire("bg2", "probe", "backgroundThrow"));
    // The workers have to finish before the main loop is run: their results are delivered there,
    // and one that arrived after runPending would be missed.
    WorkerPool::shared().drain();
    MainLoop::runPending();
    // Searched for by content because the two background commands may finish in either order. The
    // exception thrown by the second turns into an Error result, status 9, with its text as the
    // message.
    EXPECT_NE(std::find(engine->scripts.begin(), engine->scripts.end(), callbackScript("bg1", 1, "\"from background\"", 0)),
              engine->scripts.end());
    EXPECT_NE(std::find(engine->scripts.begin(), engine->scripts.end(), callbackScript("bg2", 9, "\"background failure\"", 0)),
              engine->scripts.end());
}

TEST_F(DelegateTest, NothingIsDeliveredAfterDispose) {
    // One result is waiting when dispose() is called and one is sent after it. Neither may reach
    // the engine, even though the main loop runs afterwards.
    delegate().sendPluginResult(LTNPluginResult::resultWithStatus(S::Ok), "queued");
    delegate().dispose();
    delegate().sendPluginResult(LTNPluginResult::resultWithStatus(S::Ok), "late");
    MainLoop::runPending();
    EXPECT_TRUE(engine->scripts.empty());
}

}  // namespace
}  // namespace ltn
