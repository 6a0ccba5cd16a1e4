#pragma once
// The one view a plugin has of its host (the engine, the scheme handler and
// the navigation filter see no more): the application and its folders, the
// preferences, the other plugins, the page and the presenter for native
// screens. The host controller implements it.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LTNDeveloperOptions.hpp"

#include "platform/Value.hpp"
#include "platform/XmlEventParser.hpp"

namespace ltn {

class AppBundle;
class AppPaths;
class LTNByteStore;
class LTNPlugin;
class LTNPresenter;
class LTNSettings;
class LTNWebViewEngineProtocol;

// Where pages come from and what a page may read besides them.
struct LTNHostRoots {
    std::filesystem::path webRoot;                  // the web folder
    std::string startPage;                          // as configured, relative to webRoot, may carry ?query
    std::optional<std::filesystem::path> startPageFile;  // the start page's file when it exists
    std::vector<std::filesystem::path> dataRoots;   // Documents, Library, Caches, tmp
};

class LTNPluginHost {
public:
    virtual ~LTNPluginHost() = default;

    // The application folder with its bundle keys, its data folders and
    // config.xml's preferences.
    virtual const AppBundle& bundle() const = 0;
    virtual const AppPaths& appPaths() const = 0;
    virtual const LTNSettings& settings() const = 0;
    // Computed once from the configuration.
    virtual const LTNHostRoots& roots() const = 0;
    // Reads config.xml again, for plugins with elements of their own.
    virtual XmlParseOutcome parseSettingsWithParser(XmlParserDelegate& delegate) const = 0;

    // The plugin mapped to a service name, created on first use; nothing for
    // an unmapped name.
    virtual std::shared_ptr<LTNPlugin> getCommandInstance(std::string_view service) = 0;
    // Every plugin created so far, in the order they were registered.
    virtual std::vector<std::shared_ptr<LTNPlugin>> plugins() const = 0;
    // Whether this host can make plugins of a class, mapped or not.
    virtual bool hasPluginClass(std::string_view className) const = 0;

    // The page: the engine showing it, its address and the error page.
    virtual LTNWebViewEngineProtocol* webViewEngine() const = 0;
    virtual std::string currentURL() const = 0;
    virtual std::optional<std::string> errorURL() const = 0;

    // Full-window native screens and dialogs; null when there is no window.
    virtual LTNPresenter* presenter() const = 0;

    // For engines: the scheme the web folder is served from (the engine that
    // serves it sets it), the commands its page sends, and the bytes results
    // refer to, which the engine serves.
    virtual const std::optional<std::string>& appScheme() const = 0;
    virtual void setAppScheme(std::optional<std::string> scheme) = 0;
    virtual void executeCommand(Value&& wire) = 0;
    virtual LTNByteStore& byteStore() = 0;

    // Developer mode and the page console forwarding; fixed once the
    // configuration is read.
    virtual const LTNDeveloperOptions& developerOptions() const = 0;
};

}  // namespace ltn
