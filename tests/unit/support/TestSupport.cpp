#include "TestSupport.hpp"

#include <gtest/gtest.h>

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
[[maybe_unused]] const auto* kEnvironment = ::testing::AddGlobalTestEnvironment(new MainLoopEnvironment);
}  // namespace

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "ltn-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = fs::canonical(pattern);
}

TempDir::~TempDir() {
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
    LTNScriptResult result = answer ? answer(script) : LTNScriptResult{};
    // Like a real web view: the completion comes in a later turn.
    MainLoop::post([completion = std::move(completion), result] {
        if (completion) completion(result);
    });
}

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
        savedEnvironment_[var] = old ? std::optional<std::string>(old) : std::nullopt;
        const fs::path folder = dir.path() / "xdg" / var;
        fs::create_directories(folder);
        setenv(var, folder.c_str(), 1);
    }
    if (!configXml.empty()) dir.write("app/config.xml", configXml);
    fs::create_directories(bundleDir() / "www");
    for (const auto& [name, content] : files) dir.write("app/" + name, content);
    factory.registerEngine("LTNWebViewEngine", [](const LTNRect&) {
        return std::make_shared<RecordingEngine>("LTNWebViewEngine");
    });
    factory.registerPlugin("ProbePlugin", [](LTNWebViewEngineProtocol* e) { return std::make_shared<ProbePlugin>(e); });
}

TestApp::~TestApp() {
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
    if (!controller) start();
    controller->viewDidLoad();
    return *controller;
}

RecordingEngine* TestApp::engine() const {
    return controller ? dynamic_cast<RecordingEngine*>(controller->webViewEngine()) : nullptr;
}

Value wire(const Value& callbackId, const std::string& service, const std::string& action, Value args) {
    return Value::array({callbackId, service, action, std::move(args)});
}

}  // namespace ltn::test
