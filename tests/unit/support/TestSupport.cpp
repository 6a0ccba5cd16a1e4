#include "TestSupport.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "platform/MainLoop.hpp"

namespace ltn::test {
namespace fs = std::filesystem;

namespace {
class MainLoopEnvironment : public ::testing::Environment {
public:
    void SetUp() override { MainLoop::initialize(); }
};
// Registered during static initialization, so the main loop is set up before the first test runs.
// Googletest takes ownership of the environment object.
[[maybe_unused]] const auto* kEnvironment = ::testing::AddGlobalTestEnvironment(new MainLoopEnvironment);
}  // namespace

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "ltn-test-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place, so pattern holds the real folder name afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    // Resolves symbolic links in the temporary path, so it compares equal to paths that were
    // resolved elsewhere.
    path_ = fs::canonical(pattern);
}

TempDir::~TempDir() {
    // The error code overload keeps a failed clean-up from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

fs::path TempDir::write(const std::string& relative, const std::string& content) const {
    const fs::path p = path_ / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p;
}

void RecordingEngine::loadRequest(const LTNURLRequest& request) {
    loadedURLs.push_back(request.url);
    url = request.url;
}

void RecordingEngine::loadHTMLString(const std::string& html, const std::optional<std::string>&) {
    loadedHTML.push_back(html);
    url = "about:blank";
}

void RecordingEngine::evaluateJavaScript(const std::string& script, LTNScriptCompletion completion) {
    scripts.push_back(script);
    // The answer is computed now, while only its delivery waits; without an answer function the
    // completion gets a default result.
    LTNScriptResult result = answer ? answer(script) : LTNScriptResult{};
    // Like a real web view: the completion comes in a later turn.
    MainLoop::post([completion = std::move(completion), result] {
        if (completion) completion(result);
    });
}

// Actions store their command in received before acting, so even "throw" leaves a trace;
// "backgroundThrow" is the exception and records nothing.
ProbePlugin::ProbePlugin(LTNWebViewEngineProtocol* engine, std::string className)
    : LTNPlugin(engine), name_(std::move(className)) {
    addAction("record", [this](const CommandPtr& c) { received.push_back(c); });
    addAction("echo", [this](const CommandPtr& c) {
        received.push_back(c);
        sendOk(c, c->argumentAtIndex(0));
    });
    addAction("fail", [this](const CommandPtr& c) {
        received.push_back(c);
        sendError(c, "failed on purpose");
    });
    addAction("throw", [this](const CommandPtr& c) {
        received.push_back(c);
        throw std::runtime_error("thrown on purpose");
    });
    addAction("slow", [this](const CommandPtr& c) {
        received.push_back(c);
        // Without a clock the action returns at once and no time passes.
        if (clock) clock->advanceMs(c->doubleArgument(0));
    });
    addAction("background", [this](const CommandPtr& c) {
        received.push_back(c);
        runInBackground(c, [this, c] { sendOk(c, "from background"); });
    });
    addAction("backgroundThrow", [this](const CommandPtr& c) {
        runInBackground(c, [] { throw std::runtime_error("background failure"); });
    });
}

TestApp::TestApp(const std::string& configXml, const std::map<std::string, std::string>& files) {
    for (const char* var : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
        const char* old = std::getenv(var);
        // An empty optional marks a variable that was unset, so the destructor can unset it again
        // instead of leaving it empty.
        savedEnvironment_[var] = old ? std::optional<std::string>(old) : std::nullopt;
        const fs::path folder = dir.path() / "xdg" / var;
        fs::create_directories(folder);
        setenv(var, folder.c_str(), 1);
    }
    if (!configXml.empty()) dir.write("app/config.xml", configXml);
    // The www folder exists even when a test supplies no files.
    fs::create_directories(bundleDir() / "www");
    for (const auto& [name, content] : files) dir.write("app/" + name, content);
    factory.registerEngine("LTNWebViewEngine", [](const LTNRect&) {
        return std::make_shared<RecordingEngine>("LTNWebViewEngine");
    });
    factory.registerPlugin("ProbePlugin", [](LTNWebViewEngineProtocol* e) { return std::make_shared<ProbePlugin>(e); });
}

TestApp::~TestApp() {
    // The controller goes first, while the variables still point at the temporary folders and the
    // bundle and paths it was given are alive.
    controller.reset();
    for (const auto& [var, value] : savedEnvironment_) {
        if (value) setenv(var.c_str(), value->c_str(), 1);
        else unsetenv(var.c_str());
    }
}

LTNViewController& TestApp::start(bool withHostView) {
    bundle = std::make_unique<AppBundle>(bundleDir());
    paths = std::make_unique<AppPaths>(bundle->identifier());
    paths->ensureCreated();
    controller = std::make_unique<LTNViewController>(*bundle, *paths, factory, withHostView ? &hostView : nullptr);
    return *controller;
}

LTNViewController& TestApp::load() {
    // A controller already started is reused, so a test can call start(false) first to load
    // without a host view.
    if (!controller) start();
    controller->viewDidLoad();
    return *controller;
}

void RecordingPresenter::present(NativeView* screen, LTNPresentOptions options) {
    calls.push_back("present");
    // The call is recorded even when ignored; presenting a screen twice keeps its first position
    // and options.
    if (!screen || isPresented(screen)) return;
    stack.emplace_back(screen, std::move(options));
}

void RecordingPresenter::dismiss(NativeView* screen) {
    calls.push_back("dismiss");
    auto it = std::find_if(stack.begin(), stack.end(), [&](const auto& entry) { return entry.first == screen; });
    if (it == stack.end()) return;
    // The handler is moved out before erase destroys its entry, and runs last so that it sees the
    // screen gone and may change the stack itself.
    auto onDismissed = std::move(it->second.onDismissed);
    stack.erase(it);
    if (onDismissed) onDismissed();
}

LTNDeviceChrome RecordingPresenter::deviceChrome() const {
    // Works on a copy, so the configured sizes return once the bar or keyboard is shown again.
    LTNDeviceChrome c = chrome;
    if (!statusBarState.visible) c.statusBar.height = 0;
    if (!keyboardShown) {
        // A hidden keyboard becomes an empty strip at the bottom edge, at y 844 for the default
        // window.
        c.keyboard.y = c.window.height;
        c.keyboard.height = 0;
    }
    return c;
}

bool RecordingPresenter::isPresented(NativeView* screen) const {
    return std::any_of(stack.begin(), stack.end(), [&](const auto& entry) { return entry.first == screen; });
}

bool RecordingPresenter::pressEscape() {
    // Only the top screen is asked; one that refuses Escape also shields those below it.
    if (stack.empty() || !stack.back().second.dismissOnEscape) return false;
    dismiss(stack.back().first);
    return true;
}

NativeView* fakeScreen(int& token) { return reinterpret_cast<NativeView*>(&token); }

RecordingEngine* TestApp::engine() const {
    // Null until start() has built a controller, and also when its engine is not a
    // RecordingEngine.
    return controller ? dynamic_cast<RecordingEngine*>(controller->webViewEngine()) : nullptr;
}

namespace {
constexpr std::string_view kExecPrefix = "lanthorn.require('lanthorn/exec').";

// "name('id'," at the start of a script: the id and where the rest begins.
std::optional<std::pair<std::string, std::size_t>> callOf(const std::string& script, std::string_view name) {
    // The opening "('" is part of the match, so "nativeCallback" does not also match
    // "nativeCallbackPart".
    const std::string head = std::string(kExecPrefix) + std::string(name) + "('";
    if (script.rfind(head, 0) != 0) return std::nullopt;
    const std::size_t idEnd = script.find("',", head.size());
    if (idEnd == std::string::npos) return std::nullopt;
    return std::make_pair(script.substr(head.size(), idEnd - head.size()), idEnd + 2);
}
}  // namespace

// Results come out in script order, and scripts that cannot be parsed are skipped. Slices collect
// per callback id, so slices of different answers may interleave.
std::vector<DeliveredResult> deliveredResults(const std::vector<std::string>& scripts) {
    std::vector<DeliveredResult> results;
    std::map<std::string, std::string> parts;
    for (const std::string& script : scripts) {
        if (auto call = callOf(script, "nativeCallback")) {
            // <status>,<json>,<keep>, 0)
            const std::size_t statusEnd = script.find(',', call->second);
            const std::size_t tail = script.rfind(", 0)");
            if (statusEnd == std::string::npos || tail == std::string::npos || tail <= statusEnd) continue;
            // Searching from the back lets the JSON contain commas of its own. For 1,[2,3],0, 0)
            // after the id, the status is 1, the keep flag is the 0 before the tail, and [2,3]
            // lies between them.
            const std::size_t keepStart = script.rfind(',', tail - 1);
            auto parsed = parseJson(std::string_view(script).substr(statusEnd + 1, keepStart - statusEnd - 1));
            if (!parsed.value) continue;
            results.push_back({call->first, std::stoi(script.substr(call->second, statusEnd - call->second)),
                               std::move(*parsed.value), script.substr(keepStart + 1, tail - keepStart - 1) == "1"});
        } else if (auto part = callOf(script, "nativeCallbackPart")) {
            // The last character, the closing parenthesis, is cut off. Each slice is itself a JSON
            // string, and its decoded text is appended.
            auto parsed = parseJson(std::string_view(script).substr(part->second, script.size() - part->second - 1));
            if (parsed.value && parsed.value->is_string()) parts[part->first] += parsed.value->get<std::string>();
        } else if (auto joined = callOf(script, "nativeCallbackJoined")) {
            // <status>,<isJson>,<keep>)
            int status = 0, isJson = 0, keep = 0;
            if (std::sscanf(script.c_str() + joined->second, "%d,%d,%d)", &status, &isJson, &keep) != 3) continue;
            std::string text = std::move(parts[joined->first]);
            // Dropping the joined text lets a kept callback send another sliced answer under the
            // same id, starting from empty.
            parts.erase(joined->first);
            Value message = text;
            if (isJson) {
                auto parsed = parseJson(text);
                if (!parsed.value) continue;
                message = std::move(*parsed.value);
            }
            results.push_back({joined->first, status, std::move(message), keep == 1});
        }
    }
    return results;
}

Value wire(const Value& callbackId, const std::string& service, const std::string& action, Value args) {
    return Value::array({callbackId, service, action, std::move(args)});
}

}  // namespace ltn::test
