#pragma once
// Facts of an application folder that only some parts of the host need:
// the URL schemes it declares and whether its id could be used.
#include <optional>
#include <string>
#include <vector>

namespace ltn {

class AppBundle;

// What AppBundle::identifier() accepts, for messages that refuse an id.
inline constexpr const char* kIdentifierRule =
    "letters, digits, '.', '_' and '-' (not first), at most 200 characters";

// Info.plist's CFBundleURLTypes / CFBundleURLSchemes, lower-cased, valid
// scheme names only, each once.
std::vector<std::string> declaredURLSchemes(const AppBundle& bundle);

// The id as configured when there is one that identifier() had to replace
// with the fallback.
std::optional<std::string> unusableIdentifier(const AppBundle& bundle);

}  // namespace ltn
