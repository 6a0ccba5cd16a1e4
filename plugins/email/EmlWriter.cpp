/*
 * Builds a mail draft and its attachments into one MIME message held in a string. emlFromDraft
 * writes the headers, a blank line, the body part, one part per attachment and the closing
 * boundary, in that order. Text from the draft passes through the small helpers first, which
 * flatten control characters and encode what is not ASCII. Body and attachment bytes are written
 * as Base64, so their content cannot collide with the boundary lines.
 */
#include "EmlWriter.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "platform/Base64.hpp"
#include "platform/Url.hpp"

namespace ltn {
namespace {

// The longest encoded line MIME allows, not counting the CRLF.
constexpr std::size_t kBase64LineLength = 76;

// The unsigned char parameter matters: where char is signed, bytes from 0x80 up would be negative
// and pass the test.
bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x80; });
}

// Header values come from a page: a line break there would start a header
// (or the body) of its own.
std::string singleLine(std::string_view text) {
    std::string out;
    // One space per control byte, so CRLF becomes two spaces; UTF-8 bytes stay as they are.
    for (unsigned char c : text) out += (c < 0x20 || c == 0x7f) ? ' ' : static_cast<char>(c);
    return out;
}

// RFC 2047 "B" encoded-words of at most 75 characters, split between
// UTF-8 sequences and folded onto continuation lines.
std::string encodedWords(std::string_view text) {
    // 45 is a multiple of 3, so a full chunk has no padding: 60 characters plus 12 of framing make
    // 72.
    constexpr std::size_t kChunk = 45;  // 60 Base64 characters plus "=?UTF-8?B?" "?="
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        // If byte 45 continues a UTF-8 sequence, the end moves back to that sequence's first byte:
        // a two-byte character at bytes 44 and 45 goes whole into the next word. The end stays
        // past start, so malformed text made of continuation bytes cannot stall the loop.
        std::size_t end = std::min(text.size(), start + kChunk);
        while (end < text.size() && end > start + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        // Readers drop the white space between neighbouring encoded-words, so the fold leaves no
        // gap in the text.
        if (!out.empty()) out += "\r\n ";
        out += "=?UTF-8?B?" + base64Encode(text.substr(start, end - start)) + "?=";
        start = end;
    }
    return out;
}

std::string headerText(std::string_view value) {
    std::string line = singleLine(value);
    return isAscii(line) ? line : encodedWords(line);
}

std::string addressList(const std::vector<std::string>& addresses) {
    std::string out;
    for (const auto& address : addresses) {
        if (address.empty()) continue;
        if (!out.empty()) out += ",\r\n ";
        out += singleLine(address);
    }
    return out;
}

// Fixed English names: Date must not follow the locale.
std::string rfc5322Date(std::time_t date) {
    static constexpr std::array<const char*, 7> days = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Time 0 gives "Thu, 01 Jan 1970 00:00:00 +0000". UTC is what makes the fixed "+0000" true.
    std::tm utc{};
    gmtime_r(&date, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %d %02d:%02d:%02d +0000", days[static_cast<std::size_t>(utc.tm_wday)],
                  utc.tm_mday, months[static_cast<std::size_t>(utc.tm_mon)], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                  utc.tm_sec);
    return text;
}

// 100 bytes encode to 136 characters, written as lines of 76 and 60; empty data adds no line.
void appendBase64Lines(std::string& out, const std::uint8_t* data, std::size_t size) {
    const std::string encoded = base64Encode(data, size);
    for (std::size_t i = 0; i < encoded.size(); i += kBase64LineLength) {
        out.append(encoded, i, kBase64LineLength);
        out += "\r\n";
    }
}

// An ASCII name is quoted; any other goes in RFC 2231 form (filename*=) and,
// for Content-Type's name, as RFC 2047 encoded-words, which readers know best.
std::string quoted(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The encoded-words need the quotes, because "=" and "?" may not stand in an unquoted parameter
// value.
std::string nameParameters(std::string_view name, bool disposition) {
    if (isAscii(name)) return std::string(disposition ? "filename=" : "name=") + quoted(name);
    if (disposition) return "filename*=UTF-8''" + percentEncodeQueryComponent(name);
    return "name=\"" + encodedWords(name) + "\"";
}

// "_" is not in the Base64 alphabet, so an encoded line cannot contain this text.
std::string newBoundary() {
    gchar* uuid = g_uuid_string_random();
    std::string boundary = std::string("=_lanthorn_") + uuid;
    g_free(uuid);
    return boundary;
}

}  // namespace

std::string emlFromDraft(const MailDraft& draft, const std::vector<MailAttachment>& attachments, std::time_t date) {
    std::string out;
    auto header = [&out](std::string_view name, const std::string& value) {
        // An empty field leaves out its header line altogether, as with a draft that has no Cc.
        if (value.empty()) return;
        out.append(name).append(": ").append(value).append("\r\n");
    };
    header("From", singleLine(draft.from));
    header("To", addressList(draft.to));
    header("Cc", addressList(draft.cc));
    header("Bcc", addressList(draft.bcc));
    header("Subject", headerText(draft.subject));
    header("Date", rfc5322Date(date));
    header("MIME-Version", "1.0");
    header("X-Unsent", "1");
    const std::string boundary = newBoundary();
    header("Content-Type", "multipart/mixed; boundary=\"" + boundary + "\"");
    // The blank line ends the headers; what follows belongs to the parts.
    out += "\r\n";

    out += "--" + boundary + "\r\n";
    out += std::string("Content-Type: ") + (draft.isHtml ? "text/html" : "text/plain") + "; charset=utf-8\r\n";
    out += "Content-Transfer-Encoding: base64\r\n\r\n";
    appendBase64Lines(out, reinterpret_cast<const std::uint8_t*>(draft.body.data()), draft.body.size());

    for (const auto& attachment : attachments) {
        const std::string name = singleLine(attachment.name);
        out += "--" + boundary + "\r\n";
        out += "Content-Type: " + singleLine(attachment.mimeType) + "; " + nameParameters(name, false) + "\r\n";
        out += "Content-Disposition: attachment; " + nameParameters(name, true) + "\r\n";
        out += "Content-Transfer-Encoding: base64\r\n\r\n";
        appendBase64Lines(out, attachment.data.data(), attachment.data.size());
    }
    // The trailing "--" marks the end of the last part.
    out += "--" + boundary + "--\r\n";
    return out;
}

}  // namespace ltn
