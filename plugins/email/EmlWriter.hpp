#pragma once
// The whole draft as an RFC 5322 message marked "X-Unsent: 1", which mail
// programs open as a draft: From, To, Cc, Bcc, Subject (RFC 2047 when not
// ASCII), Date, a text or HTML part and every attachment (Base64, names in
// RFC 2231 form). CRLF line ends throughout.
#include <ctime>
#include <string>
#include <vector>

#include "MailAttachments.hpp"
#include "MailDraft.hpp"

namespace ltn {

std::string emlFromDraft(const MailDraft& draft, const std::vector<MailAttachment>& attachments, std::time_t date);

}  // namespace ltn
