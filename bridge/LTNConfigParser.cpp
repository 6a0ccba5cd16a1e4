/*
 * Turns the XML parser's element events into settings, a service map, a start-up list and a start
 * page. The state carried between events is one optional feature name: opening a feature sets it,
 * the params inside use it and closing clears it, so events must come in document order. A parse
 * error raises a flag and leaves what was gathered before it in place.
 */
#include "LTNConfigParser.hpp"

namespace ltn {
namespace {
const std::string* attribute(const XmlAttributes& attrs, const char* name) {
    auto it = attrs.find(name);
    return it == attrs.end() ? nullptr : &it->second;
}
}  // namespace

void LTNConfigParser::didStartElement(const std::string& name, const XmlAttributes& attrs) {
    if (name == "preference") {
        const std::string* prefName = attribute(attrs, "name");
        if (!prefName) return;  // nothing to key it by
        // A preference with no value attribute takes away an earlier setting of that name.
        if (const std::string* value = attribute(attrs, "value")) settings_.setLanthornSetting(*value, *prefName);
        else settings_.removeSetting(*prefName);
    } else if (name == "feature") {
        // A feature without a name cannot be mapped; its params are ignored.
        if (const std::string* featureName = attribute(attrs, "name")) featureName_ = lowercased(*featureName);
        else featureName_.reset();
    } else if (name == "param" && featureName_) {
        const std::string* paramName = attribute(attrs, "name");
        const std::string* value = attribute(attrs, "value");
        if (!paramName) return;
        const std::string param = lowercased(*paramName);
        // The key is in lower case, so a feature named "Device" is stored under "device"; a later
        // mapping replaces an earlier one.
        if (param == "ios-package" && value) pluginsDict_[*featureName_] = *value;
        const std::string* onload = attribute(attrs, "onload");
        // Start-up can be asked for by a param named onload or by an onload attribute on another
        // param, such as the ios-package one.
        if ((param == "onload" && value && *value == "true") || (onload && lowercased(*onload) == "true"))
            startupPluginNames_.push_back(*featureName_);
    } else if (name == "content") {
        if (const std::string* src = attribute(attrs, "src")) startPage_ = *src;
    }
}

void LTNConfigParser::didEndElement(const std::string& name) {
    if (name == "feature") featureName_.reset();
}

void LTNConfigParser::parseErrorOccurred(const std::string& description) {
    parseError_ = true;
    parseErrorDescription_ = description;
}

}  // namespace ltn
