#pragma once
// What developer mode answers a page for a command the host cannot run:
// texts that name the service or action and, for a service that is not
// there, the config.xml line that would map it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ltn {

class LTNPluginFactory;

// The built-in class a service name most likely means ("Device" → "LTNDevice",
// "LanthornHttp" → "LanthornHttpPlugin"); nullopt when none is built in.
std::optional<std::string> builtinClassForService(const LTNPluginFactory& factory, std::string_view service);

// The <feature> line for config.xml; "CLASS" stands for an unknown class.
std::string featureLine(std::string_view service, const std::optional<std::string>& className);

// `mappedClass`: the class config.xml names for the service (none when it is
// not mapped); `suggested`: the built-in class the service name means.
std::string missingServiceHint(std::string_view service, const std::optional<std::string>& mappedClass,
                               const std::optional<std::string>& suggested);
std::string unknownActionHint(std::string_view service, std::string_view action,
                              const std::vector<std::string>& actions);
std::string missingNameHint(std::string_view service, std::string_view action);

}  // namespace ltn
