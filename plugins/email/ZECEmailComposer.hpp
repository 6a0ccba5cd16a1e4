#pragma once
// The e-mail composer: whether mail can be sent, whether an application
// handles a mail URL scheme, and open(draft). A draft for "mailto" goes to
// the desktop's mail program through xdg-email (attachments as files in a
// private folder, the whole draft also as a .eml file beside them), or as a
// mailto: URL when xdg-email is missing; a draft for another application
// becomes that application's URL. Every open answers Ok once, when the
// hand-over has ended. Other plugins hand drafts over through
// LTNMailComposer, down the same road as a page's "mailto" draft.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bridge/LTNMailComposer.hpp"
#include "bridge/LTNPlugin.hpp"

namespace ltn {

struct MailDraft;
struct MailAttachment;

class ZECEmailComposer : public LTNPlugin, public LTNMailComposer {
    LTN_PLUGIN_CLASS(ZECEmailComposer)

public:
    static constexpr const char* kAttachmentsDroppedLog =
        "The 'mailto' URI Scheme (RFC 2368) does not support attachments.";
    static constexpr const char* kDraftWrittenLog = "Draft written to %@";
    static constexpr const char* kAddressDroppedLog = "Mail address with a line break or NUL left out: %@";
    static constexpr const char* kDraftFieldsLostLog =
        "xdg-email passes neither the sender nor an HTML body; the draft file keeps them: %@";
    static constexpr const char* kNoMailProgramLog = "No mail program is set up; the draft file is %@";

    explicit ZECEmailComposer(LTNWebViewEngineProtocol* engine);

    void account(const CommandPtr& command);
    void client(const CommandPtr& command);
    void open(const CommandPtr& command);

    // LTNMailComposer
    void composeMail(LTNMailDraft draft) override;

private:
    // Worker: files and the draft; then the hand-over on the main thread,
    // and `done` there when it has ended.
    void prepareForMailProgram(MailDraft draft, std::vector<MailAttachment> attachments,
                               const std::filesystem::path& temporary, std::function<void()> done);
    void handOver(const CommandPtr& command, const std::string& url);
};

}  // namespace ltn
