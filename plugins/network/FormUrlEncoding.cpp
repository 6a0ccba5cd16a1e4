/*
 * Flattens a JSON object into form fields, then escapes and joins them into body or query text.
 * flattenFormFields starts the recursion in flatten, which sorts the keys at each level with
 * utf16Less, and formUrlEncode works on the resulting list. Data that is not an object gives no
 * fields and so an empty text.
 */
#include "FormUrlEncoding.hpp"

#include <algorithm>

namespace ltn {

namespace {

// Next code point of valid UTF-8 (the JSON parser guarantees validity;
// a stray byte is taken as itself so the order stays total).
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte tells how many bytes follow, and a sequence that would run past the end is
    // read as a single byte. The mask then keeps the lead's payload bits: C3 A9 gives 3 << 6 |
    // 0x29 = U+00E9.
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    if (extra && i + extra >= s.size()) extra = 0;
    char32_t cp = extra == 0 ? b : b & (0x3F >> extra);
    ++i;
    for (int k = 0; k < extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    return cp;
}

std::u16string toUtf16(std::string_view s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = nextCodePoint(s, i);
        if (cp >= 0x10000) {
            // Splits the code point into a surrogate pair: U+1F600 leaves 0xF600, which gives D83D
            // and DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string leafText(const Value& v) {
    if (v.is_string()) return v.get<std::string>();
    return describe(v);  // numbers in shortest form, booleans as 1/0
}

// Carries the field name down and adds one entry per leaf: {"a":{"b":[1,2]}} gives a[b][] twice,
// with 1 and 2. Lists keep their order, and an empty list or object adds nothing.
void flatten(const std::string& field, const Value& value, std::vector<FormField>& out) {
    if (value.is_object()) {
        std::vector<const std::string*> keys;
        for (const auto& [key, child] : value.items()) keys.push_back(&key);
        std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return utf16Less(*a, *b); });
        for (const std::string* key : keys)
            flatten(field.empty() ? *key : field + "[" + *key + "]", value.at(*key), out);
    } else if (value.is_array()) {
        for (const auto& element : value) flatten(field + "[]", element, out);
    } else if (value.is_null()) {
        out.push_back({field, std::nullopt});
    } else {
        out.push_back({field, leafText(value)});
    }
}

}  // namespace

bool utf16Less(std::string_view a, std::string_view b) { return toUtf16(a) < toUtf16(b); }

std::vector<FormField> flattenFormFields(const Value& data) {
    std::vector<FormField> out;
    if (data.is_object()) flatten({}, data, out);
    return out;
}

std::string formPercentEscape(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Unsigned, so bytes from 0x80 up give a table index from 0 to 15 when shifted.
        const auto c = static_cast<unsigned char>(ch);
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~' || c == '/' || c == '?';
        if (keep) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

std::string formUrlEncode(const Value& data) {
    std::string out;
    for (const auto& f : flattenFormFields(data)) {
        if (!out.empty()) out.push_back('&');
        out += formPercentEscape(f.field);
        // Null gives the bare field, while an empty string gives "field=". Brackets in the name
        // are escaped too, so a[b] is sent as a%5Bb%5D.
        if (f.value) out += "=" + formPercentEscape(*f.value);
    }
    return out;
}

std::string appendQueryToUrl(std::string url, std::string_view query) {
    // An empty query adds no dangling separator.
    if (query.empty()) return url;
    url += url.find('?') == std::string::npos ? '?' : '&';
    url += query;
    return url;
}

}  // namespace ltn
