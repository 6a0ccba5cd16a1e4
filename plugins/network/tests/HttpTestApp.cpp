/*
 * Builds an application that maps the HTTP plugin to one service name, plus the positional
 * argument arrays its commands take. Constructing the fixture registers the plugin, loads the app
 * and drains the main loop, so a test can send commands at once. The environment guard stands
 * apart and has to outlive the code that reads the variable.
 */
#include "HttpTestApp.hpp"

#include <cstdlib>

#include "platform/MainLoop.hpp"

namespace ltn::test {

namespace {
constexpr const char* kConfig = R"(<widget id="org.lanthorn.httptest" version="1.2.3">
    <feature name="LanthornHttp"><param name="ios-package" value="LanthornHttpPlugin"/></feature>
</widget>)";

// emplace leaves an existing key alone, so a test that brings its own www/index.html keeps it.
std::map<std::string, std::string> withIndex(std::map<std::string, std::string> files) {
    files.emplace("www/index.html", "<p>");
    return files;
}
}  // namespace

ScopedEnvironment::ScopedEnvironment(const char* name, const std::optional<std::string>& value) : name_(name) {
    // Copied before setenv can change the buffer. An empty saved_ means the variable was unset,
    // and the destructor unsets it again.
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
}

ScopedEnvironment::~ScopedEnvironment() {
    if (saved_) setenv(name_.c_str(), saved_->c_str(), 1);
    else unsetenv(name_.c_str());
}

HttpTestApp::HttpTestApp(const std::map<std::string, std::string>& files) : app(kConfig, withIndex(files)) {
    app.factory.add<LanthornHttpPlugin>();
    app.load();
    MainLoop::runPending();
}

HttpTestApp::~HttpTestApp() = default;

std::shared_ptr<LanthornHttpPlugin> HttpTestApp::plugin() {
    return std::dynamic_pointer_cast<LanthornHttpPlugin>(app.controller->getCommandInstance(kService));
}

Value requestArgs(const std::string& url, Value headers, double timeout, bool follow, const std::string& responseType,
                  double requestId) {
    // The one timeout fills two neighbouring slots.
    return Value::array({url, std::move(headers), timeout, timeout, follow, responseType, requestId});
}

Value dataRequestArgs(const std::string& url, Value data, const std::string& serializer, Value headers, double timeout,
                      bool follow, const std::string& responseType, double requestId) {
    return Value::array(
        {url, std::move(data), serializer, std::move(headers), timeout, timeout, follow, responseType, requestId});
}

}  // namespace ltn::test
