// Outside text on its way to a reader: dialog texts (a page's alert, an
// application's name), log lines (a page's message, a script, a server's
// answer) and mail fields (a page's draft). The first byte picks the part:
//   d<limit byte><lines byte><text>     dialogText with those limits
//   l<limit byte><text>                 cappedLogText, and the log's own line
//   m<JSON draft properties>            addresses, subject, mailto and app URLs, the .eml headers
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.hpp"
#include "TextParts.hpp"
#include "platform/Log.hpp"
#include "platform/LogText.hpp"
#include "platform/Utf8.hpp"
#include "plugins/email/EmlWriter.hpp"
#include "plugins/email/MailDraft.hpp"
#include "webview/DialogText.hpp"

using namespace ltn;

namespace {

constexpr std::string_view kEllipsis = "…";

bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool holdsLineBreakOrNul(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

void checkDialogText(std::string_view input) {
    if (input.size() < 2) return;
    const std::size_t maxBytes = static_cast<unsigned char>(input[0]) * 16;
    const std::size_t maxLines = static_cast<unsigned char>(input[1]) % 64 + 1;
    const std::string_view text = input.substr(2);
    const std::string shown = dialogText(text, maxBytes, maxLines);
    std::size_t textLines = 1;
    for (char c : text) textLines += c == '\n';
    if (text.size() <= maxBytes && textLines <= maxLines) {
        FUZZ_CHECK(shown == text);
        return;
    }
    FUZZ_CHECK(endsWith(shown, kEllipsis));
    const std::string_view kept = std::string_view(shown).substr(0, shown.size() - kEllipsis.size());
    FUZZ_CHECK(kept.size() <= maxBytes);
    FUZZ_CHECK(text.substr(0, kept.size()) == kept);
    std::size_t lines = 1;
    for (char c : kept) lines += c == '\n';
    FUZZ_CHECK(lines <= maxLines);
    // Valid text stays valid: the cut never splits a character.
    if (isValidUtf8(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))
        FUZZ_CHECK(isValidUtf8(reinterpret_cast<const std::uint8_t*>(shown.data()), shown.size()));
}

void checkLogText(std::string_view input) {
    if (input.empty()) return;
    const std::size_t limit = static_cast<unsigned char>(input[0]) * 64;
    const std::string_view text = input.substr(1);
    const std::string capped = cappedLogText(text, limit);
    FUZZ_CHECK(capped.size() <= limit + 40);
    if (text.size() <= limit) {
        FUZZ_CHECK(capped == text);
    } else {
        FUZZ_CHECK(endsWith(capped, " more bytes)"));
        const std::size_t kept = capped.rfind(" … (");
        FUZZ_CHECK(kept != std::string::npos && kept <= limit && text.substr(0, kept) == std::string_view(capped).substr(0, kept));
    }

    // The log's line: one line, capped, whatever the text holds.
    CapturingLogSink sink;
    {
        ScopedLogSink scope(sink);
        logLine(text);
    }
    const auto lines = sink.lines();
    FUZZ_CHECK(lines.size() == 1);
    FUZZ_CHECK(lines[0].find('\n') == std::string::npos && lines[0].find('\r') == std::string::npos);
    // Escapes take at most six characters a byte.
    FUZZ_CHECK(lines[0].size() <= 6 * kLogLineLimit + 64);
}

void checkMailDraft(std::string_view input) {
    JsonParseResult parsed = parseJson(input);
    if (!parsed.value) return;
    const MailDraft draft = MailDraft::fromProperties(*parsed.value);
    for (const auto* list : {&draft.to, &draft.cc, &draft.bcc})
        for (const auto& address : *list) FUZZ_CHECK(!holdsLineBreakOrNul(address));
    FUZZ_CHECK(!holdsLineBreakOrNul(draft.from));
    FUZZ_CHECK(draft.subject.find_first_of("\r\n") == std::string::npos);
    // Only the body may carry an encoded line break, and nothing a raw one.
    const std::string mailto = mailtoURLFromDraft(draft);
    const std::string_view fields = std::string_view(mailto).substr(0, mailto.find("body="));
    FUZZ_CHECK(fields.find("%0A") == std::string_view::npos && fields.find("%0D") == std::string_view::npos);
    FUZZ_CHECK(!holdsLineBreakOrNul(mailto));
    // Every header line of the draft file is one of ours or a folded continuation.
    const std::string eml = emlFromDraft(draft, {}, 0);
    std::string_view headers(eml);
    headers = headers.substr(0, headers.find("\r\n\r\n"));
    static constexpr std::string_view kNames[] = {"From: ", "To: ", "Cc: ", "Bcc: ", "Subject: ", "Date: ",
                                                  "MIME-Version: ", "X-Unsent: ", "Content-Type: "};
    while (!headers.empty()) {
        const std::size_t end = headers.find("\r\n");
        const std::string_view line = headers.substr(0, end);
        headers = end == std::string_view::npos ? std::string_view() : headers.substr(end + 2);
        FUZZ_CHECK(line.find_first_of("\r\n") == std::string_view::npos);
        bool known = !line.empty() && line[0] == ' ';
        for (auto name : kNames) known = known || line.substr(0, name.size()) == name;
        FUZZ_CHECK(known);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::asText(data, size);
    if (input.empty()) return 0;
    const std::string_view rest = input.substr(1);
    switch (input[0]) {
    case 'd': checkDialogText(rest); break;
    case 'l': checkLogText(rest); break;
    case 'm': checkMailDraft(rest); break;
    default: break;
    }
    return 0;
}
