// The native bridge path against its floor, in one run:
//   bridge: wire command text -> decode -> execute on an echo plugin ->
//           result-delivery script handed to the engine (main-loop hop included)
//   floor:  parse and dump of the same JSON text with nlohmann
// and the longest main-thread slice while 10,000 queued commands run.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include "bridge/LTNCommandQueue.hpp"
#include "bridge/LTNPlugin.hpp"
#include "bridge/LTNPluginFactory.hpp"
#include "bridge/LTNViewController.hpp"
#include "platform/AppBundle.hpp"
#include "platform/AppPaths.hpp"
#include "platform/Clock.hpp"
#include "platform/Log.hpp"
#include "platform/MainLoop.hpp"

namespace {
using namespace ltn;
namespace fs = std::filesystem;

// Counts scripts instead of running them: the bridge's own cost is measured.
class CountingEngine : public LTNPlugin, public LTNWebViewEngineProtocol {
public:
    // The object is its own engine: the base takes nullptr because the engine part is not
    // constructed yet when LTNPlugin's constructor runs, and setWebViewEngine(this) fills it in
    // afterwards.
    CountingEngine() : LTNPlugin(nullptr) { setWebViewEngine(this); }
    std::string_view className() const override { return "LTNWebViewEngine"; }
    void loadRequest(const LTNURLRequest&) override {}
    void loadHTMLString(const std::string&, const std::optional<std::string>&) override {}
    // Only the script's length and the count are kept. The text is not run and the completion is
    // dropped uncalled, so nothing measured here can depend on a script's return value.
    void evaluateJavaScript(const std::string& script, LTNScriptCompletion) override {
        scriptBytes += script.size();
        ++scripts;
    }
    std::string URL() const override { return "app://localhost/index.html"; }
    bool canLoadRequest(const LTNURLRequest&) const override { return true; }
    void updateWithInfo(const Value&) override {}
    NativeView* engineWebView() const override { return nullptr; }
    std::size_t scripts = 0, scriptBytes = 0;
};

class EchoPlugin : public LTNPlugin {
public:
    explicit EchoPlugin(LTNWebViewEngineProtocol* e) : LTNPlugin(e) {
        // The handler answers before it returns, with the first argument unchanged, so each
        // command produces a result about as large as its input.
        addAction("echo", [this](const CommandPtr& c) { sendOk(c, c->argumentAtIndex(0)); });
    }
    std::string_view className() const override { return "EchoPlugin"; }
};

class NullSink : public LogSink {
public:
    void write(std::string_view) override {}
};

struct Host {
    // Builds a small application on disk and starts it. The order matters: config.xml must exist
    // before AppBundle reads the directory, the XDG variables must be set before AppPaths and the
    // controller are built, and both classes must be registered before the controller gets the
    // factory.
    Host() {
        // mkdtemp replaces the six X's in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/ltn-bench-XXXXXX";
        root = mkdtemp(pattern);
        fs::create_directories(root / "app/www");
        std::FILE* f = std::fopen((root / "app/config.xml").c_str(), "w");
        // The feature name is the service that kWire calls, and the param value is the class name
        // registered with the factory below. Changing one of them means changing its partner.
        std::fputs(R"(<widget id="org.lanthorn.bench"><feature name="Echo"><param name="ios-package" value="EchoPlugin"/></feature></widget>)", f);
        std::fclose(f);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        factory.registerEngine("LTNWebViewEngine", [this](const LTNRect&) {
            auto e = std::make_shared<CountingEngine>();
            engine = e.get();
            return e;
        });
        factory.registerPlugin("EchoPlugin", [](LTNWebViewEngineProtocol* e) { return std::make_shared<EchoPlugin>(e); });
        bundle = std::make_unique<AppBundle>(root / "app");
        paths = std::make_unique<AppPaths>(bundle->identifier());
        controller = std::make_unique<LTNViewController>(*bundle, *paths, factory, nullptr);
        controller->viewDidLoad();
        // Runs what start-up left on the main loop, so that work is not counted in the first timed
        // turn.
        MainLoop::runPending();
    }
    ~Host() {
        // The controller goes first, while the directories it was started on still exist.
        controller.reset();
        // With an error_code, a failed removal does not throw out of the destructor.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
    LTNPluginFactory factory;
    std::unique_ptr<AppBundle> bundle;
    std::unique_ptr<AppPaths> paths;
    std::unique_ptr<LTNViewController> controller;
    CountingEngine* engine = nullptr;
};

// Benchmark functions receive nothing but their State, so they reach the host through this
// pointer. main sets it before any of them runs.
Host* gHost = nullptr;
// Callback id, service, action, argument list. BM_JsonFloor picks the argument object out by
// position, as [3][0], so the shape must stay.
const std::string kWire =
    R"(["Echo123","Echo","echo",[{"name":"Ada Lovelace","id":1815,"tags":["math","engines"],"active":true}]])";
constexpr int kMessagesPerTurn = 100;

void BM_BridgePath(benchmark::State& state) {
    auto& queue = gHost->controller->commandQueue();
    for (auto _ : state) {
        for (int i = 0; i < kMessagesPerTurn; ++i) {
            auto parsed = parseJson(kWire);
            // The value is moved into the queue, so each command needs its own parse. That parse
            // is the decode step and belongs in the timed part.
            queue.executeWire(std::move(*parsed.value));
        }
        MainLoop::runPending();  // the results' evaluation turn
    }
    // Makes the library report items_per_second, which RateCollector reads. Both benchmarks count
    // kMessagesPerTurn items per iteration, so their rates compare directly.
    state.SetItemsProcessed(state.iterations() * kMessagesPerTurn);
}
BENCHMARK(BM_BridgePath);

void BM_JsonFloor(benchmark::State& state) {
    for (auto _ : state) {
        for (int i = 0; i < kMessagesPerTurn; ++i) {
            auto parsed = parseJson(kWire);
            // Dumps the object the echo plugin would send back, not the whole command.
            std::string out = dumpJson((*parsed.value)[3][0]);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessagesPerTurn);
}
BENCHMARK(BM_JsonFloor);

class RateCollector : public benchmark::ConsoleReporter {
public:
    // Notes each run's rate under its benchmark name before the normal console output. A later run
    // with the same name replaces the earlier figure.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            auto it = r.counters.find("items_per_second");
            if (it != r.counters.end()) rates[r.benchmark_name()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
};

// Runs 10,000 queued echo commands through the batch road and measures the
// longest single main-loop dispatch of the queue.
void longestSlice() {
    auto& queue = gHost->controller->commandQueue();
    Value batch = Value::array();
    for (int i = 0; i < 10000; ++i) batch.push_back(Value::parse(kWire));
    queue.enqueueCommandBatch(batch.dump());
    double longest = 0, oneCommand = 0;
    int passes = 0;
    const double begin = Clock::now();
    while (queue.queuedBatchCount() > 0 || MainLoop::pendingCount() > 0) {
        const double t0 = Clock::now();
        // The first pass calls the queue directly. Later passes take one non-blocking main-loop
        // iteration each, so a single time covers one turn and not the whole backlog.
        if (passes == 0) queue.executePending();
        else g_main_context_iteration(nullptr, FALSE);
        const double t = (Clock::now() - t0) * 1000;
        longest = std::max(longest, t);
        ++passes;
    }
    const double total = (Clock::now() - begin) * 1000;
    // An average over the run: 50 ms in total gives 0.005 ms per command, and the printed goal
    // becomes 8.005 ms.
    oneCommand = total / 10000;
    std::printf("queued 10000 commands: %d main-loop turns, longest turn %.3f ms (goal: 8 ms + one command = %.3f ms)\n",
                passes, longest, 8 + oneCommand);
}

}  // namespace

int main(int argc, char** argv) {
    NullSink quiet;
    ScopedLogSink scope(quiet);
    MainLoop::initialize();
    Host host;
    gHost = &host;
    benchmark::Initialize(&argc, argv);
    RateCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A benchmark left out by a command-line filter reads as 0 here, and the check below then
    // skips the ratio. Rates are inverse to cost, so floor is divided by bridge: 400000 against
    // 250000 commands/s prints 1.60x.
    const double bridge = reporter.rates["BM_BridgePath"], floor = reporter.rates["BM_JsonFloor"];
    if (bridge > 0 && floor > 0) {
        std::printf("bridge path: %.0f commands/s; JSON floor: %.0f commands/s; cost ratio %.2fx (goal: at most 2x)\n",
                    bridge, floor, floor / bridge);
    }
    longestSlice();
    benchmark::Shutdown();
    return 0;
}
