/*
 * Reads a draft out of a page's JSON and writes it back as URLs. fromProperties fills the struct
 * and does the cleaning: addresses with line breaks or NUL are set aside, and the subject is made
 * one line. The two URL builders percent-encode each field, collect the non-empty ones as query
 * parts and join them. Neither URL carries the sender, the HTML flag or the attachments.
 */
#include "MailDraft.hpp"

#include <algorithm>
#include <utility>

#include "platform/Url.hpp"

namespace ltn {
namespace {

// A missing key or a value that is no array gives an empty list; inside an array, items that are
// not strings are passed over and the others kept in order.
std::vector<std::string> stringList(const Value& properties, const char* key) {
    std::vector<std::string> list;
    auto it = properties.find(key);
    if (it == properties.end() || !it->is_array()) return list;
    for (const auto& item : *it)
        if (item.is_string()) list.push_back(item.get<std::string>());
    return list;
}

std::string stringValue(const Value& properties, const char* key) {
    auto it = properties.find(key);
    return it != properties.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The length 3 is given because a view made from the bare literal would end at the NUL and not
// search for it.
bool holdsLineBreakOrNul(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

// Keeps the addresses that are one clean line; the rest go to `dropped`.
std::vector<std::string> cleanAddresses(std::vector<std::string> addresses, std::vector<std::string>& dropped) {
    std::vector<std::string> kept;
    // The list to append to is chosen per address, so both keep the order the page gave.
    for (auto& address : addresses) (holdsLineBreakOrNul(address) ? dropped : kept).push_back(std::move(address));
    return kept;
}

std::string oneLine(std::string text) {
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return text;
}

std::string encodedAddress(std::string_view address) {
    std::string out;
    std::size_t start = 0;
    // "@" needs no escape in a mailto: address and keeps the URL readable.
    for (std::size_t at = address.find('@'); at != std::string_view::npos; at = address.find('@', start)) {
        out += percentEncodeQueryComponent(address.substr(start, at - start));
        out += '@';
        start = at + 1;
    }
    // What follows the last "@", or the whole address when it has none.
    out += percentEncodeQueryComponent(address.substr(start));
    return out;
}

// Mail bodies end lines with CRLF (RFC 6068 section 5).
std::string crlfLines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += "\r\n";
            // Skips the LF of a CRLF pair, which would otherwise count as a second line end.
            // "a\r\nb\nc" becomes "a\r\nb\r\nc".
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (text[i] == '\n') {
            out += "\r\n";
        } else {
            out += text[i];
        }
    }
    return out;
}

// The value must already be encoded: a raw "&" or "=" would be read as part of the query's
// structure.
void addPart(std::vector<std::string>& parts, const char* name, const std::string& encoded) {
    if (!encoded.empty()) parts.push_back(std::string(name) + "=" + encoded);
}

std::string joinQuery(const std::vector<std::string>& parts) {
    std::string query;
    for (const auto& part : parts) {
        query += query.empty() ? "?" : "&";
        query += part;
    }
    return query;
}

}  // namespace

// Anything but an object gives an empty draft. The dropped addresses gather in the order to, cc,
// bcc, from, so a caller can report them together.
MailDraft MailDraft::fromProperties(const Value& properties) {
    MailDraft draft;
    if (!properties.is_object()) return draft;
    draft.app = stringValue(properties, "app");
    draft.to = cleanAddresses(stringList(properties, "to"), draft.droppedAddresses);
    draft.cc = cleanAddresses(stringList(properties, "cc"), draft.droppedAddresses);
    draft.bcc = cleanAddresses(stringList(properties, "bcc"), draft.droppedAddresses);
    draft.subject = oneLine(stringValue(properties, "subject"));
    draft.body = stringValue(properties, "body");
    auto html = properties.find("isHtml");
    // Just the JSON value true counts; the string "true" or the number 1 leaves the draft plain
    // text.
    draft.isHtml = html != properties.end() && html->is_boolean() && html->get<bool>();
    draft.from = stringValue(properties, "from");
    // The exchange moves the bad sender to the dropped list and leaves `from` empty, which the
    // message writer treats as no From header.
    if (holdsLineBreakOrNul(draft.from)) draft.droppedAddresses.push_back(std::exchange(draft.from, std::string()));
    draft.attachments = stringList(properties, "attachments");
    return draft;
}

std::string encodedAddressList(const std::vector<std::string>& addresses) {
    std::string out;
    for (const auto& address : addresses) {
        // Skipping empty entries avoids stray commas in the list.
        if (address.empty()) continue;
        if (!out.empty()) out += ',';
        out += encodedAddress(address);
    }
    return out;
}

std::string appURLFromDraft(const MailDraft& draft) {
    std::string url = draft.app;
    if (url.find("://") == std::string::npos) url += "://";
    std::vector<std::string> parts;
    addPart(parts, "to", encodedAddressList(draft.to));
    addPart(parts, "cc", encodedAddressList(draft.cc));
    addPart(parts, "bcc", encodedAddressList(draft.bcc));
    addPart(parts, "subject", percentEncodeQueryComponent(draft.subject));
    addPart(parts, "body", percentEncodeQueryComponent(draft.body));
    return url + joinQuery(parts);
}

// The recipients stand before the "?", not in a "to" part, so a draft with just a subject gives
// "mailto:?subject=…".
std::string mailtoURLFromDraft(const MailDraft& draft) {
    std::vector<std::string> parts;
    addPart(parts, "cc", encodedAddressList(draft.cc));
    addPart(parts, "bcc", encodedAddressList(draft.bcc));
    addPart(parts, "subject", percentEncodeQueryComponent(draft.subject));
    // Line ends are converted before encoding, so each arrives as %0D%0A.
    addPart(parts, "body", percentEncodeQueryComponent(crlfLines(draft.body)));
    return "mailto:" + encodedAddressList(draft.to) + joinQuery(parts);
}

}  // namespace ltn
