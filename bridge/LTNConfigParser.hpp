#pragma once
// Reads config.xml: preferences, the plugin map (service name to class), the
// start-up plugins in file order and the start page.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "LTNSettings.hpp"
#include "platform/XmlEventParser.hpp"

namespace ltn {

class LTNConfigParser : public XmlParserDelegate {
public:
    void didStartElement(const std::string& name, const XmlAttributes& attributes) override;
    void didEndElement(const std::string& name) override;
    void parseErrorOccurred(const std::string& description) override;

    const std::map<std::string, std::string>& pluginsDict() const { return pluginsDict_; }
    const LTNSettings& settings() const { return settings_; }
    const std::optional<std::string>& startPage() const { return startPage_; }
    const std::vector<std::string>& startupPluginNames() const { return startupPluginNames_; }
    bool parseErrorSeen() const { return parseError_; }
    // What went wrong and where ("... at line 3, column 12").
    const std::string& parseErrorDescription() const { return parseErrorDescription_; }

private:
    std::optional<std::string> featureName_;
    std::map<std::string, std::string> pluginsDict_;
    LTNSettings settings_;
    std::optional<std::string> startPage_;
    std::vector<std::string> startupPluginNames_;
    bool parseError_ = false;
    std::string parseErrorDescription_;
};

}  // namespace ltn
