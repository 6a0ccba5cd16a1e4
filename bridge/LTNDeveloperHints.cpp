/*
 * Builds the error texts for commands that cannot be run, by filling fixed templates. A service
 * name is first matched against the built-in classes; the class found, if there is one, goes into
 * a suggested config.xml line, and that line becomes the last part of the missing-service text.
 * The functions keep no state, so they can be called in any order.
 */
#include "LTNDeveloperHints.hpp"

#include "LTNPluginFactory.hpp"
#include "platform/Format.hpp"

namespace ltn {

namespace {
// Placeholders are filled from left to right, so the arguments at each fmt call must keep the
// order of the words here.
constexpr const char* kFeatureLine = "<feature name=\"%@\"><param name=\"ios-package\" value=\"%@\" /></feature>";
constexpr const char* kNotMapped = "lanthorn: service \"%@\" is not mapped in config.xml. Add: %@";
constexpr const char* kClassMissing =
    "lanthorn: service \"%@\" is mapped to class \"%@\", which this host does not have. Use: %@";
constexpr const char* kUnknownAction = "lanthorn: service \"%@\" has no action \"%@\" (its actions: %@)";
constexpr const char* kNoService = "lanthorn: a command names no service (action \"%@\")";
constexpr const char* kNoAction = "lanthorn: a command to service \"%@\" names no action";
}  // namespace

std::optional<std::string> builtinClassForService(const LTNPluginFactory& factory, std::string_view service) {
    if (service.empty()) return std::nullopt;
    const std::string name(service);
    // The naming habits of the built-in plugins, most literal first.
    for (const std::string& candidate : {name, "LTN" + name, name + "Plugin", "Lanthorn" + name + "Plugin"}) {
        // With "Device" and a built-in LTNDevice, the first candidate "Device" fails and the
        // second is returned. Engine classes are passed over, so they are not suggested as a
        // service's plugin.
        if (factory.hasClass(candidate) && !factory.isEngineClass(candidate)) return candidate;
    }
    return std::nullopt;
}

std::string featureLine(std::string_view service, const std::optional<std::string>& className) {
    return fmt(kFeatureLine, service, className.value_or("CLASS"));
}

std::string missingServiceHint(std::string_view service, const std::optional<std::string>& mappedClass,
                               const std::optional<std::string>& suggested) {
    // No mapped class means config.xml lacks the service, so a line is to be added; otherwise the
    // mapping exists and its class is the problem.
    if (!mappedClass) return fmt(kNotMapped, service, featureLine(service, suggested));
    return fmt(kClassMissing, service, *mappedClass, featureLine(service, suggested));
}

std::string unknownActionHint(std::string_view service, std::string_view action,
                              const std::vector<std::string>& actions) {
    std::string list;
    // The separator goes before each name but the first: "a" and "b" give "a, b".
    for (const std::string& a : actions) list += (list.empty() ? "" : ", ") + a;
    return fmt(kUnknownAction, service, action, list.empty() ? std::string("none") : list);
}

std::string missingNameHint(std::string_view service, std::string_view action) {
    // An empty service is reported first, even when the action is empty too.
    if (service.empty()) return fmt(kNoService, action);
    return fmt(kNoAction, service);
}

}  // namespace ltn
