#pragma once
// A draft as a page describes it to the composer's "open", and the texts
// built from it: the mail URL for other applications and the mailto:
// fallback, both percent-encoded field by field (RFC 6068).
#include <string>
#include <string_view>
#include <vector>

#include "platform/Value.hpp"

namespace ltn {

struct MailDraft {
    std::string app;  // "mailto…" for the desktop's mail program, else another app's scheme
    std::vector<std::string> to, cc, bcc;
    std::string subject;
    std::string body;
    bool isHtml = false;
    std::string from;
    std::vector<std::string> attachments;  // references, see MailAttachments
    // Addresses (to, cc, bcc, from) left out for holding CR, LF or NUL: in a
    // header or an argument they could add recipients or headers.
    std::vector<std::string> droppedAddresses;

    // Every key optional; values of the wrong type count as absent. The
    // subject's line breaks become spaces.
    static MailDraft fromProperties(const Value& properties);
    bool usesMailProgram() const { return app.rfind("mailto", 0) == 0; }
};

// "scheme://?to=a,b&cc=…&bcc=…&subject=…&body=…" for another application:
// "://" appended to `app` unless it holds one, parts only when non-empty,
// each value percent-encoded (addresses joined by ",").
std::string appURLFromDraft(const MailDraft& draft);

// "mailto:a,b?cc=…&bcc=…&subject=…&body=…" (RFC 6068; body line ends CRLF).
std::string mailtoURLFromDraft(const MailDraft& draft);

// The addresses percent-encoded for a URL and joined by ",": everything but
// the unreserved characters and "@" is escaped.
std::string encodedAddressList(const std::vector<std::string>& addresses);

}  // namespace ltn
