/*
 * Maps class names to creator functions, in one table for plugins and one for engines.
 * Registration fills the tables; creation looks a name up and runs its creator, turning an unknown
 * name or a std::exception into nullptr, so callers must check the pointer.
 */
#include "LTNPluginFactory.hpp"

#include "LTNPlugin.hpp"
#include "platform/Log.hpp"

namespace ltn {

// Registering a name again replaces the earlier creator.
void LTNPluginFactory::registerPlugin(std::string className, PluginCreator creator) {
    plugins_[std::move(className)] = std::move(creator);
}

void LTNPluginFactory::registerEngine(std::string className, EngineCreator creator) {
    engines_[std::move(className)] = std::move(creator);
}

bool LTNPluginFactory::hasClass(std::string_view className) const {
    return plugins_.find(className) != plugins_.end() || engines_.find(className) != engines_.end();
}

bool LTNPluginFactory::isEngineClass(std::string_view className) const {
    return engines_.find(className) != engines_.end();
}

std::shared_ptr<LTNPlugin> LTNPluginFactory::createPlugin(std::string_view className,
                                                          LTNWebViewEngineProtocol* engine) const {
    // Looks only among the plugins: a name registered only as an engine gives nullptr here
    // although hasClass() is true for it.
    auto it = plugins_.find(className);
    if (it == plugins_.end()) return nullptr;
    try {
        return it->second(engine);
    } catch (const std::exception& e) {
        logf("ERROR: creating plugin %@ failed: %@", className, e.what());
        return nullptr;
    }
}

std::shared_ptr<LTNPlugin> LTNPluginFactory::createEngine(std::string_view className, const LTNRect& frame) const {
    auto it = engines_.find(className);
    if (it == engines_.end()) return nullptr;
    try {
        return it->second(frame);
    } catch (const std::exception& e) {
        logf("ERROR: creating engine %@ failed: %@", className, e.what());
        return nullptr;
    }
}

// Sorted within each table, plugins before engines; a name in both appears twice.
std::vector<std::string> LTNPluginFactory::classNames() const {
    std::vector<std::string> names;
    for (const auto& [n, c] : plugins_) names.push_back(n);
    for (const auto& [n, c] : engines_) names.push_back(n);
    return names;
}

}  // namespace ltn
