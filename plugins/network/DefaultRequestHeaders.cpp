/*
 * Builds the User-Agent and Accept-Language values that defaultRequestHeaders puts into one
 * HeaderList. userAgentFactsFor gathers names from the bundle and the model and OS version from
 * the system, and userAgentHeader formats them into one line. preferredLanguages turns the locale
 * variables into language tags, and acceptLanguageHeader turns their order into falling weights. A
 * system file that cannot be read gives empty text, not an error.
 */
#include "DefaultRequestHeaders.hpp"

#include <sys/utsname.h>
#include <unicode/utrans.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>

#include "platform/AppBundle.hpp"

namespace ltn {

namespace {

// A file that cannot be opened leaves the line empty, which userAgentFactsFor takes as its cue to
// ask uname instead.
std::string firstLine(const char* path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

std::string osReleaseVersion() {
    std::ifstream in("/etc/os-release");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VERSION_ID=", 0) != 0) continue;
        // The prefix is 11 characters long. VERSION_ID="7" leaves the quoted value here, and the
        // next step strips the quotes to give 7.
        std::string value = line.substr(11);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')) value = value.substr(1, value.size() - 2);
        return value;
    }
    return {};
}

bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Locale-independent fixed/general formatting (printf follows LC_NUMERIC).
std::string fixed2(double value) {
    char buffer[64];
    // to_chars writes no terminator, so the string ends at r.ptr. 1.0 becomes "1.00".
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    return std::string(buffer, r.ptr);
}

std::string general1(float value) {
    char buffer[32];
    // One significant digit hides the float's rounding error: a weight stored as 0.89999998 prints
    // as "0.9", and 1.0 prints as "1".
    auto r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value), std::chars_format::general, 1);
    return std::string(buffer, r.ptr);
}

std::string languageTag(std::string_view locale) {
    // The encoding and modifier are cut before the test for "C", so "C.UTF-8" is dropped as well.
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale == "C" || locale == "POSIX") return {};
    std::string tag;
    for (char c : locale) tag.push_back(c == '_' ? '-' : c);
    return tag;
}

}  // namespace

UserAgentFacts userAgentFactsFor(const AppBundle& bundle) {
    UserAgentFacts facts;
    facts.executable = bundle.infoString("CFBundleExecutable", bundle.infoString("CFBundleIdentifier"));
    facts.version = bundle.infoString("CFBundleShortVersionString", bundle.infoString("CFBundleVersion"));
    facts.model = firstLine("/sys/class/dmi/id/product_name");
    if (facts.model.empty()) {
        struct utsname name {};
        if (uname(&name) == 0) facts.model = name.machine;
    }
    facts.osVersion = osReleaseVersion();
    return facts;
}

std::string userAgentHeader(const UserAgentFacts& f) {
    std::string text = f.executable + "/" + f.version + " (" + f.model + "; iOS " + f.osVersion + "; Scale/" +
                       fixed2(f.scale) + ")";
    // Plain ASCII skips ICU. If the transliteration fails, the text keeps its non-ASCII bytes.
    if (!isAscii(text)) text = asciiTransliteration(text);
    // A header value cannot hold line breaks or other controls.
    std::erase_if(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
    return text;
}

std::string acceptLanguageHeader(const std::vector<std::string>& languages) {
    std::string out;
    for (std::size_t i = 0; i < languages.size(); ++i) {
        const float q = 1.0f - 0.1f * static_cast<float>(i);
        if (!out.empty()) out += ", ";
        out += languages[i] + ";q=" + general1(q);
        // Tested after the entry is added, so index 5, with q = 1 - 0.5 = 0.5, is still written
        // and ends the list. No weight gets down to zero.
        if (q <= 0.5f) break;
    }
    return out;
}

// The locale variable is read even when LANGUAGE is set, and its tag comes after those from
// LANGUAGE. LANGUAGE=de_AT:de with LANG=fr_FR.UTF-8 gives de-AT, de, fr-FR.
std::vector<std::string> preferredLanguages() {
    std::vector<std::string> candidates;
    const char* list = std::getenv("LANGUAGE");
    if (list && *list) {
        std::string all(list);
        std::size_t start = 0;
        while (start <= all.size()) {
            // Without a further colon the item runs to the end, and start then becomes size + 1,
            // which ends the loop. A trailing colon gives an empty item that is dropped below.
            const std::size_t colon = std::min(all.find(':', start), all.size());
            candidates.push_back(all.substr(start, colon - start));
            start = colon + 1;
        }
    }
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(var);
        if (value && *value) {
            candidates.emplace_back(value);
            // The first variable that is set and not empty wins, in the POSIX order of precedence.
            break;
        }
    }
    std::vector<std::string> tags;
    for (auto& candidate : candidates) {
        std::string tag = languageTag(candidate);
        // A repeated tag keeps its first, higher-weighted place.
        if (!tag.empty() && std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(std::move(tag));
    }
    if (tags.empty()) tags.emplace_back("en");
    return tags;
}

std::string asciiTransliteration(std::string_view text) {
    static constexpr char16_t kRule[] = u"Any-Latin; Latin-ASCII; [:^ASCII:] Remove";
    UErrorCode status = U_ZERO_ERROR;
    UTransliterator* trans = utrans_openU(reinterpret_cast<const UChar*>(kRule), -1, UTRANS_FORWARD, nullptr, 0,
                                          nullptr, &status);
    if (U_FAILURE(status) || !trans) return std::string(text);
    // ICU rewrites the text in place and may lengthen it, hence the spare room: 10 bytes of input
    // get 56 units. UTF-8 never yields more UTF-16 units than it has bytes, so the conversion
    // itself fits.
    std::u16string buffer(text.size() * 4 + 16, u'\0');
    int32_t length = 0;
    u_strFromUTF8(reinterpret_cast<UChar*>(buffer.data()), static_cast<int32_t>(buffer.size()), &length, text.data(),
                  static_cast<int32_t>(text.size()), &status);
    // The end of the range to transliterate. ICU updates it together with length as the text grows
    // or shrinks.
    int32_t limit = length;
    if (U_SUCCESS(status))
        utrans_transUChars(trans, reinterpret_cast<UChar*>(buffer.data()), &length,
                           static_cast<int32_t>(buffer.size()), 0, &limit, &status);
    // Closed before the status is checked, so the failure path releases it too.
    utrans_close(trans);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    for (int32_t i = 0; i < length; ++i)
        if (buffer[i] < 0x80) out.push_back(static_cast<char>(buffer[i]));
    return out;
}

HeaderList defaultRequestHeaders(const UserAgentFacts& facts, const std::vector<std::string>& languages) {
    HeaderList headers;
    headers.set("Accept-Language", acceptLanguageHeader(languages));
    headers.set("User-Agent", userAgentHeader(facts));
    return headers;
}

}  // namespace ltn
