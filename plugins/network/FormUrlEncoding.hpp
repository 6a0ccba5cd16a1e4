#pragma once
// The form encoding of request data, shared by bodies and query strings:
// recursive flattening with "k[sub]" and "k[]" fields, dictionary keys in
// UTF-16 code-unit order, and a narrow set of characters left unescaped.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Value.hpp"

namespace ltn {

struct FormField {
    std::string field;
    std::optional<std::string> value;  // nothing for JSON null: the field stands alone
};

std::vector<FormField> flattenFormFields(const Value& data);

// Percent-encodes UTF-8 bytes with upper-case hex, leaving only
// A-Z a-z 0-9 - . _ ~ / ? as they are.
std::string formPercentEscape(std::string_view text);

// "field=value" pairs joined with "&".
std::string formUrlEncode(const Value& data);

// Adds a query after "?" or, when the URL already has one, after "&".
std::string appendQueryToUrl(std::string url, std::string_view query);

// Orders texts as UTF-16 code units would (differs from UTF-8 byte order
// for characters beyond U+FFFF against U+E000-U+FFFF).
bool utf16Less(std::string_view a, std::string_view b);

}  // namespace ltn
