#pragma once
// Header fields on both sides of a request. Names compare without regard to
// case, as HTTP defines them.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Value.hpp"

namespace ltn {

using HeaderField = std::pair<std::string, std::string>;

// Request header fields in the order they were first set; setting a name
// again replaces the value in place.
class HeaderList {
public:
    void set(std::string name, std::string value);
    void setIfAbsent(std::string name, std::string value);
    void remove(std::string_view name);
    bool has(std::string_view name) const { return find(name) != nullptr; }
    const std::string* find(std::string_view name) const;
    const std::vector<HeaderField>& fields() const { return fields_; }

private:
    std::vector<HeaderField> fields_;
};

bool headerNamesEqual(std::string_view a, std::string_view b);

// RFC 9110 token: what a header name may consist of.
bool isHttpToken(std::string_view name);
// A value may not break out of its line: no CR, LF or NUL.
bool isSafeHeaderValue(std::string_view value);

// Why a page's header dictionary cannot be sent, or empty when it can.
// Values must be strings; names tokens; values free of CR, LF and NUL.
std::string checkPageHeaders(const Value& headers);

// Response fields with repeated names (in any case) joined by ", " under
// the first spelling, in order of first appearance.
std::vector<HeaderField> mergeResponseHeaders(const std::vector<HeaderField>& fields);
// The page's view: a dictionary with lower-cased names.
Value lowercasedHeaderDictionary(const std::vector<HeaderField>& merged);

// Case-insensitive look-up in merged response fields.
const std::string* findHeader(const std::vector<HeaderField>& fields, std::string_view name);

}  // namespace ltn
