#include "BundleFacts.hpp"

#include <algorithm>
#include <cctype>

#include "AppBundle.hpp"

namespace ltn {
namespace {

bool isUrlScheme(const std::string& s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
    return std::all_of(s.begin(), s.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
    });
}

}  // namespace

std::vector<std::string> declaredURLSchemes(const AppBundle& bundle) {
    std::vector<std::string> schemes;
    const Value& info = bundle.infoDictionary();
    const auto types = info.find("CFBundleURLTypes");
    if (types == info.end() || !types->is_array()) return schemes;
    for (const auto& type : *types) {
        if (!type.is_object()) continue;
        const auto list = type.find("CFBundleURLSchemes");
        if (list == type.end() || !list->is_array()) continue;
        for (const auto& scheme : *list) {
            if (!scheme.is_string()) continue;
            std::string s = scheme.get<std::string>();
            std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
            if (isUrlScheme(s) && std::find(schemes.begin(), schemes.end(), s) == schemes.end())
                schemes.push_back(s);
        }
    }
    return schemes;
}

std::optional<std::string> unusableIdentifier(const AppBundle& bundle) {
    std::string id = bundle.infoString("CFBundleIdentifier");
    if (id.empty() || id == bundle.identifier()) return std::nullopt;
    return id;
}

}  // namespace ltn
