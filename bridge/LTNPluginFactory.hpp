#pragma once
// Creates plugins and engines by class name. The application fills one
// explicitly at start (no self-registration from static initialisers).
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "LTNWebViewEngineProtocol.hpp"

namespace ltn {

class LTNPlugin;

class LTNPluginFactory {
public:
    using PluginCreator = std::function<std::shared_ptr<LTNPlugin>(LTNWebViewEngineProtocol* engine)>;
    using EngineCreator = std::function<std::shared_ptr<LTNPlugin>(const LTNRect& frame)>;

    void registerPlugin(std::string className, PluginCreator creator);
    void registerEngine(std::string className, EngineCreator creator);

    // A class named with LTN_PLUGIN_CLASS, under that name.
    template <typename P>
    void add() {
        add<P>(std::string(P::kClassName));
    }
    template <typename P>
    void add(std::string className) {
        registerPlugin(std::move(className), [](LTNWebViewEngineProtocol* engine) { return std::make_shared<P>(engine); });
    }
    template <typename E>
    void addEngine() {
        registerEngine(std::string(E::kClassName), [](const LTNRect& frame) { return std::make_shared<E>(frame); });
    }

    bool hasClass(std::string_view className) const;
    bool isEngineClass(std::string_view className) const;
    // nullptr for unknown classes or when creation fails.
    std::shared_ptr<LTNPlugin> createPlugin(std::string_view className, LTNWebViewEngineProtocol* engine) const;
    std::shared_ptr<LTNPlugin> createEngine(std::string_view className, const LTNRect& frame) const;
    std::vector<std::string> classNames() const;

private:
    std::map<std::string, PluginCreator, std::less<>> plugins_;
    std::map<std::string, EngineCreator, std::less<>> engines_;
};

}  // namespace ltn
