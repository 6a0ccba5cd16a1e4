#pragma once
// Headers every request starts with: User-Agent and Accept-Language. A page
// header of the same name replaces them.
#include <string>
#include <string_view>
#include <vector>

#include "HttpHeaders.hpp"

namespace ltn {

class AppBundle;

struct UserAgentFacts {
    std::string executable;  // the application's name (its identifier when missing)
    std::string version;     // short version (build version when missing)
    std::string model;       // the machine's product name
    std::string osVersion;
    double scale = 1.0;
};

UserAgentFacts userAgentFactsFor(const AppBundle& bundle);
// "%@/%@ (%@; iOS %@; Scale/%0.2f)", transliterated to ASCII when needed.
std::string userAgentHeader(const UserAgentFacts& facts);

// Languages as "tag;q=%0.1g" with q = 1 - 0.1 * position, stopping after the
// first q at or below 0.5 (six entries at most).
std::string acceptLanguageHeader(const std::vector<std::string>& languages);
// The user's languages from LANGUAGE, else LC_ALL, LC_MESSAGES or LANG, as
// language tags ("de_AT.UTF-8" becomes "de-AT"); "en" when none is set.
std::vector<std::string> preferredLanguages();

// "Any-Latin; Latin-ASCII; [:^ASCII:] Remove"; the text itself when the
// transliteration fails.
std::string asciiTransliteration(std::string_view text);

HeaderList defaultRequestHeaders(const UserAgentFacts& facts, const std::vector<std::string>& languages);

}  // namespace ltn
