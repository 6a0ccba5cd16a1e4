// The "DocumentViewer" service as a page drives it, with a stand-in reader
// (the GTK screen is exercised by the end-to-end suite).
#include <gtest/gtest.h>
#include <poppler.h>

#include "PdfFixtures.hpp"
#include "bridge/LTNNotificationNames.hpp"
#include "platform/Log.hpp"
#include "platform/MainLoop.hpp"
#include "plugins/reader/DocumentLoad.hpp"
#include "plugins/reader/DocumentLocation.hpp"
#include "plugins/reader/ReaderLinks.hpp"
#include "plugins/reader/QuaysideDocumentViewer.hpp"
#include "support/PluginCalls.hpp"

namespace ltn {
namespace {
using namespace test;
namespace fs = std::filesystem;

// The feature name is what the tests call; the param value names the class that SetUp adds to the
// factory before loading.
constexpr const char* kConfig = R"(<widget id="org.lanthorn.readertest" version="1.0.0"><name>Reader Test</name>
    <feature name="DocumentViewer"><param name="ios-package" value="QuaysideDocumentViewer"/></feature></widget>)";

// Records what the plugin asks of its reader and lets the test tap links.
struct FakeReaders {
    struct Reader : ReaderController {
        FakeReaders* owner;
        ReaderSetup setup;
        bool closed = false;
        Reader(FakeReaders* o, ReaderSetup s) : owner(o), setup(std::move(s)) {}
        void closeDocument() override {
            // Closing can be asked for more than once, for example by the plugin and again at
            // teardown. Only the first call records an event and reports back.
            if (closed) return;
            closed = true;
            // The state is archived before onClosed runs, so whoever reacts to the close by
            // opening the same file again finds the last page on disk.
            setup.document->archiveDocumentProperties();
            owner->events.push_back("close");
            if (setup.onClosed) setup.onClosed();
        }
        void saveState() override { owner->events.push_back("save"); }
    };
    std::vector<Reader*> opened;  // the plugin owns them: only the open one may be used
    std::vector<std::string> events;

    ReaderFactory factory() {
        return [this](ReaderSetup setup) {
            auto reader = std::make_unique<Reader>(this, std::move(setup));
            opened.push_back(reader.get());
            // The page is read at the moment of opening, so the event shows what the plugin
            // decided from the request and the remembered state, not where the document was moved
            // afterwards.
            events.push_back("open page " + std::to_string(reader->setup.document->pageNumber()));
            return reader;
        };
    }
    // A tap on a link; returns what the reader's default action would have done.
    std::string tap(const std::string& link) {
        // Stays "handled" unless the handler calls the fallback before it returns; a later call
        // would not show in the result.
        std::string defaulted = "handled";
        opened.back()->setup.linkHandler(link, [&] { defaulted = "default"; });
        return defaulted;
    }
};

class DocumentViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.factory.add<QuaysideDocumentViewer>();
        app.load();
        MainLoop::runPending();
        plugin = std::dynamic_pointer_cast<QuaysideDocumentViewer>(app.controller->getCommandInstance("DocumentViewer"));
        ASSERT_TRUE(plugin);
        // Replaced before any document is viewed, so that every view in these tests gets a
        // recording reader instead of a GTK screen.
        plugin->setReaderFactory(readers.factory());
        pdf = app.dir.write("docs/Guide.pdf", plainPdf(12));
    }
    Answer call(const std::string& action, Value args = Value::array()) { return calls.call("DocumentViewer", action, std::move(args)); }
    std::string view(Value request) {
        const std::string id = calls.send("DocumentViewer", "viewDocument", Value::array({std::move(request)}));
        // Lets the answers arrive before the id is returned, so callers can look at resultsFor()
        // straight away. A test that must look at an opening still under way sends the call itself
        // instead.
        calls.settle();
        return id;
    }
    // One view call is answered several times on the same callback: once when opened, once per
    // link taken and once when closed. This gathers those answers in the order they were
    // delivered.
    std::vector<DeliveredResult> resultsFor(const std::string& id) {
        std::vector<DeliveredResult> out;
        for (auto& r : deliveredResults(app.engine()->scripts))
            if (r.callbackId == id) out.push_back(r);
        return out;
    }

    FakeReaders readers;  // outlives the app: its teardown closes an open reader
    TestApp app{kConfig};
    PluginCalls calls{app};
    std::shared_ptr<QuaysideDocumentViewer> plugin;
    fs::path pdf;
};

TEST_F(DocumentViewerTest, SupportInfoAndCanViewNeverFail) {
    const fs::path sparse = app.dir.write("sparse.pdf", "%PDF-1.7\n");
    // Growing the file this way appends zeros without writing them, so on file systems with sparse
    // files the gigabyte takes almost no space.
    fs::resize_file(sparse, 1ull << 30);
    Answer info = call("getSupportInfo");
    EXPECT_EQ(info.message, Value::parse(R"({"supported": ["application/pdf"]})"));
    struct Case {
        Value args;
        int status;
    } cases[] = {
        {Value::array({{{"url", pdf.string()}, {"contentType", "application/pdf"}}}), 1},
        {Value::array({{{"url", "file://" + pdf.string()}, {"contentType", "application/pdf"}}}), 1},
        {Value::array({{{"url", pdf.string()}, {"contentType", "Application/PDF"}}}), 0},
        {Value::array({{{"url", pdf.string()}}}), 0},
        {Value::array({{{"url", ""}, {"contentType", "application/pdf"}}}), 0},
        {Value::array({{{"url", "/no/such.pdf"}, {"contentType", "application/pdf"}}}), 0},
        {Value::array({{{"url", app.dir.write("x.pdf", "not a pdf").string()}, {"contentType", "application/pdf"}}}), 0},
        // Only the two ends are read: a document followed by more than the
        // trailer's kilobyte of zeros is not one (poppler would find its
        // objects by scanning the whole file), nor is a header and a
        // gigabyte of zeros.
        {Value::array({{{"url", app.dir.write("tail.pdf", plainPdf(2) + std::string(64 * 1024, '\0')).string()},
                        {"contentType", "application/pdf"}}}), 0},
        {Value::array({{{"url", sparse.string()}, {"contentType", "application/pdf"}}}), 0},
        {Value::array({"not an object"}), 0},
        {Value::array(), 0},
    };
    for (auto& c : cases) {
        Answer a = call("canViewDocument", c.args);
        // Two different statuses are compared: the answer's own, which is 1 even for malformed
        // arguments because the call succeeds, and the one inside the message, which says whether
        // the document can be viewed.
        EXPECT_EQ(a.status, 1) << c.args.dump();
        EXPECT_EQ(a.message, Value({{"status", c.status}})) << c.args.dump();
    }
    // Checking a document leaves its state record behind, as opening does.
    EXPECT_TRUE(fs::exists(ReaderDocument::archiveFilePath(plugin->folders(), pdf)));
}

// An empty URL answers code 1 and a missing file code 2 with status 9. A file that exists but
// cannot be opened takes another path: a single answer with status 0, and no reader is made.
TEST_F(DocumentViewerTest, ViewDocumentErrorsAndUnopenableFiles) {
    EXPECT_EQ(resultsFor(view({{"url", ""}}))[0].message, Value({{"code", 1}}));
    EXPECT_EQ(resultsFor(view({{"url", "/no/such.pdf"}}))[0].message, Value({{"code", 2}}));
    EXPECT_EQ(resultsFor(view({{"url", "/no/such.pdf"}}))[0].status, 9);
    const auto broken = resultsFor(view({{"url", app.dir.write("bad.pdf", "%PDF-1.4 broken").string()}}));
    ASSERT_EQ(broken.size(), 1u);
    EXPECT_EQ(broken[0].status, 0);
    EXPECT_TRUE(readers.opened.empty());
}

TEST_F(DocumentViewerTest, OpensAtTheAskedPageClampedAndRemembersIt) {
    const std::string first = view({{"url", pdf.string()}, {"options", {{"page", 3}}}});
    ASSERT_EQ(resultsFor(first).size(), 1u);
    EXPECT_EQ(resultsFor(first)[0].message, Value({{"status", 1}}));
    EXPECT_TRUE(resultsFor(first)[0].keep);
    call("close");
    view({{"url", pdf.string()}, {"options", {{"page", 0}}}});  // 0: the remembered page
    call("close");
    view({{"url", pdf.string()}, {"options", {{"page", 400}}}});  // past the end: the last page
    call("close");
    view({{"url", pdf.string()}, {"options", {{"page", 1e300}}}});
    call("close");
    // A hugely negative page acts like 0 and gives the remembered page, which is 12 by now.
    // Clamping it to the first page would show up as "open page 1" in the events.
    view({{"url", pdf.string()}, {"options", {{"page", -1e300}}}});
    call("close");
    // The string would name page 2 if it were converted; the expected event is page 12, left over
    // from the views before.
    view({{"url", pdf.string()}, {"options", {{"page", "2"}}}});  // not a number: the remembered page
    call("close");
    // Each view reads the state the previous close archived, so the sequence matters: 3 is
    // remembered for the second view, and 400 clamped to 12 is remembered for those after it.
    EXPECT_EQ(readers.events, (std::vector<std::string>{"open page 3", "close", "open page 3", "close", "open page 12",
                                                        "close", "open page 12", "close", "open page 12", "close",
                                                        "open page 12", "close"}));
}

TEST_F(DocumentViewerTest, CloseEndsTheViewCallbackBeforeAnsweringItself) {
    const std::string viewId = view({{"url", pdf.string()}});
    const std::string closeId = calls.send("DocumentViewer", "close");
    calls.settle();
    auto order = calls.answerOrder();
    std::vector<std::string> relevant;
    for (auto& id : order)
        if (id == viewId || id == closeId) relevant.push_back(id);
    // The view's callback appears twice, for opened (status 1) and closed (status 0), and the
    // close call's own answer comes last. A page that waits for close can therefore rely on the
    // view having ended.
    EXPECT_EQ(relevant, (std::vector<std::string>{viewId, viewId, closeId}));
    auto results = resultsFor(viewId);
    EXPECT_EQ(results.back().message, Value({{"status", 0}}));
    // Without keep the callback is finished, so this must be the last answer the view sends.
    EXPECT_FALSE(results.back().keep);
    EXPECT_FALSE(plugin->isReaderOpen());
    // Nothing open: close and appPaused still answer.
    EXPECT_EQ(call("close").message, Value({{"status", 1}}));
    EXPECT_EQ(call("appPaused").message, Value({{"status", 1}}));
    EXPECT_EQ(call("appResumed").message, Value({{"status", 1}}));
}

TEST_F(DocumentViewerTest, ASecondViewClosesTheFirstAndEachCallbackGetsItsOwnEnd) {
    const std::string first = view({{"url", pdf.string()}});
    const std::string second = view({{"url", pdf.string()}});
    ASSERT_EQ(readers.opened.size(), 2u);
    // The first reader is closed before the second is made, so two readers are not open at the
    // same time.
    EXPECT_EQ(readers.events, (std::vector<std::string>{"open page 1", "close", "open page 1"}));
    EXPECT_EQ(resultsFor(first).back().message, Value({{"status", 0}}));
    EXPECT_EQ(resultsFor(second).size(), 1u);
    call("close");
    EXPECT_EQ(resultsFor(second).back().message, Value({{"status", 0}}));
    // The two results are its opening and its end. The later close belongs to the second callback
    // alone.
    EXPECT_EQ(resultsFor(first).size(), 2u);  // nothing more for the first
}

TEST_F(DocumentViewerTest, ReopeningTheSameFileStartsFromWhatTheClosingReaderSaved) {
    view({{"url", pdf.string()}});
    // Changes only the document in memory. The second view can see page 7 only if the first reader
    // is closed, and so archived, before the file's state is read again.
    readers.opened.back()->setup.document->setPageNumber(7);  // the user paged on
    view({{"url", pdf.string()}});
    EXPECT_EQ(readers.events, (std::vector<std::string>{"open page 1", "close", "open page 7"}));
}

TEST_F(DocumentViewerTest, LinkHandlersTakeLinksInOrderAndBrokenPatternsTakeNone) {
    CapturingLogSink log;
    ScopedLogSink scope(log);
    // Covers a pattern that does not compile, two that leave the reader open, and one whose
    // "close" is the number 1, which must count as true. The broken one also asks to close, yet
    // must neither take a link nor close anything.
    const std::string id = view({{"url", pdf.string()},
                                 {"linkHandlers", Value::array({{{"pattern", "(unclosed"}, {"close", true}},
                                                                {{"pattern", "^https?:"}},
                                                                {{"pattern", "^\\d+$"}},
                                                                {{"pattern", "^mailto:"}, {"close", 1}}})}});
    EXPECT_TRUE(log.containsSubstring("[pdfviewer] link handler '(unclosed' takes no link"));
    // No pattern matches ftp, so the reader's default action runs and the page gets no message for
    // it.
    EXPECT_EQ(readers.tap("ftp://example.org/"), "default");
    EXPECT_EQ(readers.tap("https://example.org/"), "handled");
    EXPECT_EQ(readers.tap("12"), "handled");
    EXPECT_TRUE(plugin->isReaderOpen());
    EXPECT_EQ(readers.tap("mailto:someone@example.org"), "handled");
    EXPECT_FALSE(plugin->isReaderOpen());
    calls.settle();
    auto results = resultsFor(id);
    // Five answers: opened, the https link, the link "12", the mailto link and the end. The ftp
    // link adds none.
    ASSERT_EQ(results.size(), 5u);
    EXPECT_EQ(results[1].message, Value({{"status", 2}, {"linkPattern", "^https?:"}, {"link", "https://example.org/"}}));
    EXPECT_EQ(results[2].message, Value({{"status", 2}, {"linkPattern", "^\\d+$"}, {"link", "12"}}));
    EXPECT_EQ(results[3].message["linkPattern"], "^mailto:");
    // The link that closes the reader is still reported with keep set, because the closing message
    // has to follow on the same callback.
    EXPECT_TRUE(results[3].keep);
    EXPECT_EQ(results[4].message, Value({{"status", 0}}));
}

// A document that takes long to open: a header and a gigabyte of zeros,
// which poppler scans whole for objects. The main loop keeps turning, a busy
// screen shows, Escape on it gives the opening up and the page hears a close.
TEST_F(DocumentViewerTest, ALongOpeningShowsABusyScreenAndOtherCallsKeepAnswering) {
    const fs::path sparse = app.dir.write("docs/Huge.pdf", "%PDF-1.7\n");
    fs::resize_file(sparse, 1ull << 30);
    auto& presenter = app.hostView.recordingPresenter;
    int token = 0;
    std::vector<std::string> busy;
    plugin->setBusyScreenFactory([&](LTNPluginHost*, const std::string& title, std::function<void()> onCancel) {
        busy.push_back("shown " + title);
        LTNPresentOptions options;
        options.onDismissed = std::move(onCancel);
        presenter.present(fakeScreen(token), std::move(options));
        struct Screen : ReaderBusyScreen {
            RecordingPresenter& presenter;
            NativeView* view;
            Screen(RecordingPresenter& p, NativeView* v) : presenter(p), view(v) {}
            ~Screen() override {
                // After Escape the presenter has already dropped the view, and popping again would
                // remove something else or pop an empty stack. The view is still there when the
                // plugin takes the screen away itself.
                if (presenter.isPresented(view)) {
                    presenter.stack.pop_back();  // taken away without the cancel call
                }
            }
        };
        return std::make_unique<Screen>(presenter, fakeScreen(token));
    });
    struct Case {
        const char* what;
        std::function<void()> giveUp;
    } cases[] = {
        {"Escape on the busy screen", [&] { EXPECT_TRUE(presenter.pressEscape()); }},
        {"the page's close", [&] { EXPECT_EQ(calls.wait(calls.send("DocumentViewer", "close")).message, Value({{"status", 1}})); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        busy.clear();
        // Sent directly rather than through view(), because the checks below need the opening
        // still running and unanswered.
        const std::string id = calls.send("DocumentViewer", "viewDocument", Value::array({{{"url", sparse.string()}}}));
        ASSERT_TRUE(MainLoop::runUntil([&] { return !busy.empty(); }, 20)) << "no busy screen";
        // The title is the file's name without folder or extension: docs/Huge.pdf shows as "Huge".
        EXPECT_EQ(busy, std::vector<std::string>{"shown Huge"});
        EXPECT_FALSE(calls.answer(id));
        // The page's other calls answer meanwhile.
        EXPECT_EQ(calls.wait(calls.send("DocumentViewer", "getSupportInfo")).message["supported"], Value::array({"application/pdf"}));
        c.giveUp();
        EXPECT_TRUE(presenter.stack.empty());
        const Answer closed = calls.wait(id);
        ASSERT_TRUE(closed.arrived);
        EXPECT_EQ(closed.message, Value({{"status", 0}}));
        // The parse ends at its next read and never answers.
        calls.settle();
        // The single answer is the close with status 0. An opened message, whether before it or
        // from the abandoned parse, would make it two.
        EXPECT_EQ(resultsFor(id).size(), 1u);
        EXPECT_TRUE(readers.opened.empty());
    }
    // A document that opens at once never shows it.
    busy.clear();
    view({{"url", pdf.string()}});
    EXPECT_TRUE(plugin->isReaderOpen());
    // The condition is never true, so the loop turns for the whole half second and a busy screen
    // set off by a leftover timer would have time to appear.
    MainLoop::runUntil([] { return false; }, 0.5);
    EXPECT_TRUE(busy.empty());
}

TEST_F(DocumentViewerTest, AppPausedClosesOnlyWhenAsked) {
    view({{"url", pdf.string()}, {"options", {{"autoClose", {{"onPause", false}}}}}});
    call("appPaused");
    EXPECT_TRUE(plugin->isReaderOpen());
    // The reader from the first part is still open here; this view replaces it, so the pause acts
    // on the new request's options.
    view({{"url", pdf.string()}, {"options", {{"autoClose", {{"onPause", true}}}}}});
    call("appPaused");
    EXPECT_FALSE(plugin->isReaderOpen());
}

TEST_F(DocumentViewerTest, LeavingTheForegroundSavesAndAReloadCloses) {
    const std::string id = view({{"url", pdf.string()}});
    // Losing the foreground must save without closing, since the user may come back to the same
    // page. onReset, by contrast, closes the reader.
    NotificationCenter::shared().post(LTNAppWillResignActiveNotification);
    EXPECT_EQ(readers.events.back(), "save");
    plugin->onReset();
    EXPECT_FALSE(plugin->isReaderOpen());
    EXPECT_EQ(readers.events.back(), "close");
}

// The document a load hands over keeps reading its file after the load is
// gone (the plugin drops it in the answer): pages and links not read yet.
TEST(DocumentLoad, TheDocumentHandedOverOutlivesItsLoad) {
    TempDir dir;
    std::vector<FixturePage> pages(2);
    // Only the second page has a link, and the test asks for it after the load is gone, so poppler
    // has to go back to the document's data for it.
    pages[1].annots = {"<< /Type /Annot /Subtype /Link /Rect [10 10 100 40] /A << /S /URI /URI (mailto:a@example.org) >> >>"};
    const fs::path file = dir.write("doc.pdf", buildPdf(pages));
    std::unique_ptr<ReaderDocument> opened;
    std::unique_ptr<DocumentLoad> load;
    // load is declared first and assigned here so that the callback can capture it and destroy it
    // from inside its own answer.
    load = std::make_unique<DocumentLoad>(ReaderFolders{dir.path() / "meta", dir.path() / "thumbs"}, file,
                                          [&](std::unique_ptr<ReaderDocument> document) {
                                              opened = std::move(document);
                                              // Last in the callback: the document has already
                                              // been moved out, and nothing captured is touched
                                              // once the load that was given this callback is
                                              // gone.
                                              load.reset();
                                          });
    ASSERT_TRUE(MainLoop::runUntil([&] { return opened != nullptr; }, 20));
    // Poppler counts pages from 0, so index 1 is the second page, the one with the annotation.
    PopplerPagePtr page(poppler_document_get_page(opened->pdfDocument(), 1));
    ASSERT_TRUE(page);
    const auto links = pageLinks(opened->pdfDocument(), page.get());
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].target.url, "mailto:a@example.org");
}

TEST(DocumentLocation, PageURLsNameTheirFiles) {
    TempDir dir;
    LTNHostRoots roots;
    // The roots are canonical because the temporary folder may itself be reached through a
    // symbolic link, and the expected paths are compared as they are spelled.
    roots.webRoot = fs::canonical(dir.path()) / "www";
    roots.dataRoots = {fs::canonical(dir.path()) / "data/Documents"};
    writeFile(roots.webRoot / "docs/a b.pdf", "x");
    writeFile(roots.dataRoots[0] / "d.pdf", "x");
    // One context is a page served under the app scheme, the other a page loaded from a file,
    // which has no app scheme. The same relative URL therefore leads to different folders.
    const DocumentLocationContext app{"app://localhost/index.html", std::string("app"), &roots};
    const DocumentLocationContext file{"file:///srv/site/index.html", std::nullopt, &roots};
    const std::string docs = roots.dataRoots[0].string();
    struct Case {
        const char* what;
        const DocumentLocationContext& context;
        std::string url;
        std::optional<fs::path> expected;
    } cases[] = {
        {"absolute path", file, "/tmp/x.pdf", fs::path("/tmp/x.pdf")},
        {"file URL", app, "file:///tmp/x%20y.pdf", fs::path("/tmp/x y.pdf")},
        {"relative to a file page", file, "docs/m.pdf", fs::path("/srv/site/docs/m.pdf")},
        {"relative to the app page", app, "docs/a%20b.pdf", roots.webRoot / "docs/a b.pdf"},
        {"app URL", app, "app://localhost/docs/a%20b.pdf", roots.webRoot / "docs/a b.pdf"},
        {"app URL climbing out", app, "app://localhost/../../etc/passwd", roots.webRoot / "etc/passwd"},
        {"encoded slash", app, "app://localhost/docs%2f..%2f..%2fx.pdf", std::nullopt},
        {"app file", app, "/_app_file_" + docs + "/d.pdf", roots.dataRoots[0] / "d.pdf"},
        {"app file outside the data folders", app, "/_app_file_/etc/passwd", std::nullopt},
        {"absolute path from an app page", app, "/tmp/x.pdf", fs::path("/tmp/x.pdf")},
        {"another scheme", app, "https://example.org/x.pdf", std::nullopt},
        {"unparseable", app, "http://[::1", std::nullopt},
        {"empty", app, "", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(documentPathForURL(c.url, c.context), c.expected) << c.what;
}

}  // namespace
}  // namespace ltn
