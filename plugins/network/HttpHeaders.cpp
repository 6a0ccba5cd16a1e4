/*
 * Holds the rules for header fields: comparing names, checking what a page wants to send, and
 * shaping what a server returned. Lists stay plain vectors searched from the front, which keeps
 * the order of fields. Response fields are merged first and then turned into the lower-cased
 * dictionary.
 */
#include "HttpHeaders.hpp"

#include <algorithm>

namespace ltn {

namespace {
// Changes only A to Z, whatever the locale; other bytes pass through as they are.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) { return lowerAscii(c); });
    return out;
}
}  // namespace

bool headerNamesEqual(std::string_view a, std::string_view b) {
    // The size test must come first, as this form of std::equal reads as many characters from `b`
    // as `a` has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

// The spelling first stored is kept: setting "content-type" over "Content-Type" changes only the
// value.
void HeaderList::set(std::string name, std::string value) {
    for (auto& field : fields_) {
        if (headerNamesEqual(field.first, name)) {
            field.second = std::move(value);
            return;
        }
    }
    fields_.emplace_back(std::move(name), std::move(value));
}

void HeaderList::setIfAbsent(std::string name, std::string value) {
    if (!has(name)) fields_.emplace_back(std::move(name), std::move(value));
}

void HeaderList::remove(std::string_view name) {
    std::erase_if(fields_, [&](const HeaderField& f) { return headerNamesEqual(f.first, name); });
}

const std::string* HeaderList::find(std::string_view name) const { return findHeader(fields_, name); }

bool isHttpToken(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
        if (!ok) return false;
    }
    return true;
}

// The length 3 is given because a view built from the bare literal would end at the NUL and leave
// it out of the search.
bool isSafeHeaderValue(std::string_view value) { return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

std::string checkPageHeaders(const Value& headers) {
    if (headers.is_null()) return {};
    if (!headers.is_object()) return "Headers must be a dictionary of strings";
    for (const auto& [name, value] : headers.items()) {
        if (!isHttpToken(name)) return "Invalid header name: not an HTTP token";
        // The name has passed the token test by now, so it can be quoted in the message; the
        // message above leaves it out.
        if (!value.is_string()) return "Invalid value of header " + name + ": not a string";
        if (!isSafeHeaderValue(value.get_ref<const std::string&>()))
            return "Invalid value of header " + name + ": contains CR, LF or NUL";
    }
    return {};
}

// "Vary: A" followed by "vary: B" gives one field, "Vary: A, B".
std::vector<HeaderField> mergeResponseHeaders(const std::vector<HeaderField>& fields) {
    std::vector<HeaderField> merged;
    for (const auto& [name, value] : fields) {
        auto it = std::find_if(merged.begin(), merged.end(),
                               [&](const HeaderField& f) { return headerNamesEqual(f.first, name); });
        if (it == merged.end()) merged.emplace_back(name, value);
        else it->second += ", " + value;
    }
    return merged;
}

Value lowercasedHeaderDictionary(const std::vector<HeaderField>& merged) {
    Value dict = Value::object();
    // Expects merged fields: with repeated names the last value would replace the earlier ones.
    for (const auto& [name, value] : merged) dict[lowerAscii(name)] = value;
    return dict;
}

// The pointer refers into `fields` and holds only while that vector is unchanged.
const std::string* findHeader(const std::vector<HeaderField>& fields, std::string_view name) {
    for (const auto& field : fields)
        if (headerNamesEqual(field.first, name)) return &field.second;
    return nullptr;
}

}  // namespace ltn
