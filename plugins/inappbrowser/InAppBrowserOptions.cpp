/*
 * Reads the comma-separated option string into an options struct that starts out with its
 * defaults. Each key=value piece is matched to a setter in a table, and the value is typed before
 * the setter stores it. A new option therefore needs a field and a table entry, and the parsing
 * loop stays as it is.
 */
#include "InAppBrowserOptions.hpp"

#include <cctype>
#include <cmath>
#include <functional>
#include <map>
#include <variant>
#include <vector>

#include "bridge/LTNSettings.hpp"
#include "platform/NumberText.hpp"

namespace ltn {
namespace {

// Empty pieces are kept: "a,,b" gives "a", "" and "b", and empty text gives one empty piece. The
// views point into the caller's text and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// A plain decimal number ("12", "-0.5", ".5"): what a decimal number
// formatter reads. No exponents, no hexadecimal, no "inf".
std::optional<double> decimalNumber(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    bool digits = false, point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (std::isdigit(static_cast<unsigned char>(c))) digits = true;
        else if (c == '.' && !point) point = true;
        else return std::nullopt;
    }
    // A sign or a point alone, such as "-" or ".", is no number.
    if (!digits) return std::nullopt;
    return leadingDouble(text);
}

// A value as the option string types it.
struct OptionValue {
    std::string text;  // as written
    std::variant<std::string, double, bool> typed;

    // A number is true unless it is zero, so "2" and "-1" both switch a flag on. Text that is
    // neither a number nor yes/no is left to stringBoolValue.
    bool truth() const {
        if (auto* b = std::get_if<bool>(&typed)) return *b;
        if (auto* n = std::get_if<double>(&typed)) return *n != 0;
        return stringBoolValue(text);
    }
};

// Only the comparison is in lower case; the text keeps its spelling, so "YES" gives true with
// "YES" as its text.
OptionValue typedValue(std::string_view text) {
    const std::string lower = lowercased(text);
    if (auto number = decimalNumber(lower)) return {std::string(text), *number};
    if (lower == "yes") return {std::string(text), true};
    if (lower == "no") return {std::string(text), false};
    return {std::string(text), std::string(text)};
}

using Setter = std::function<void(LTNInAppBrowserOptions&, const OptionValue&)>;

Setter flag(bool LTNInAppBrowserOptions::*field) {
    return [field](LTNInAppBrowserOptions& o, const OptionValue& v) { o.*field = v.truth(); };
}
// A text option keeps what was written, also when it reads as a number.
Setter text(std::string LTNInAppBrowserOptions::*field) {
    return [field](LTNInAppBrowserOptions& o, const OptionValue& v) { o.*field = v.text; };
}
// An option written with an empty value, such as "closebuttoncaption=", sets an empty string,
// which differs from leaving the option out.
Setter optionalText(std::optional<std::string> LTNInAppBrowserOptions::*field) {
    return [field](LTNInAppBrowserOptions& o, const OptionValue& v) { o.*field = v.text; };
}

// beforeload=yes (or any true value) holds every top-level navigation; a
// false value (no, 0) switches the mode off.
void setBeforeload(LTNInAppBrowserOptions& o, const OptionValue& v) {
    // "get" and "post" are text and are stored as written, while "1" becomes "yes" and "0" becomes
    // the empty string.
    if (std::holds_alternative<std::string>(v.typed)) o.beforeload = v.text;
    else o.beforeload = v.truth() ? "yes" : "";
}

// Built on first use and then shared by later calls. Its keys must be in lower case, because
// parseOptions lowers the key before the lookup.
const std::map<std::string, Setter, std::less<>>& setters() {
    using O = LTNInAppBrowserOptions;
    static const std::map<std::string, Setter, std::less<>> table{
        {"location", flag(&O::location)},
        {"toolbar", flag(&O::toolbar)},
        {"toolbarposition", text(&O::toolbarposition)},
        {"closebuttoncaption", optionalText(&O::closebuttoncaption)},
        {"closebuttoncolor", optionalText(&O::closebuttoncolor)},
        {"lefttoright", flag(&O::lefttoright)},
        {"toolbarcolor", optionalText(&O::toolbarcolor)},
        {"toolbartranslucent", flag(&O::toolbartranslucent)},
        {"hidenavigationbuttons", flag(&O::hidenavigationbuttons)},
        {"navigationbuttoncolor", optionalText(&O::navigationbuttoncolor)},
        {"cleardata", flag(&O::cleardata)},
        {"clearcache", flag(&O::clearcache)},
        {"clearsessioncache", flag(&O::clearsessioncache)},
        {"hidespinner", flag(&O::hidespinner)},
        {"presentationstyle", optionalText(&O::presentationstyle)},
        {"transitionstyle", optionalText(&O::transitionstyle)},
        {"enableviewportscale", flag(&O::enableviewportscale)},
        {"mediaplaybackrequiresuseraction", flag(&O::mediaplaybackrequiresuseraction)},
        {"allowinlinemediaplayback", flag(&O::allowinlinemediaplayback)},
        {"hidden", flag(&O::hidden)},
        {"disallowoverscroll", flag(&O::disallowoverscroll)},
        {"beforeload", setBeforeload},
    };
    return table;
}

}  // namespace

LTNInAppBrowserOptions LTNInAppBrowserOptions::parseOptions(std::string_view options) {
    LTNInAppBrowserOptions result;
    for (std::string_view piece : split(options, ',')) {
        const auto parts = split(piece, '=');
        // "a" splits into one part and "a=b=c" into three, so both are passed over.
        if (parts.size() != 2) continue;
        const std::string key = lowercased(parts[0]);
        auto setter = setters().find(key);
        if (setter == setters().end()) continue;
        // Pieces are applied from left to right, so the last of several equal keys wins:
        // "hidden=yes,hidden=no" ends as false.
        setter->second(result, typedValue(parts[1]));
    }
    return result;
}

}  // namespace ltn
