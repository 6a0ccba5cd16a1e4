/*
 * Answers a page's questions about mail schemes and turns drafts, from a page or from another
 * plugin, into a launch on the desktop. Host paths and the file service are fetched first, the
 * reading and writing of files runs on a background thread, and the launch is posted back to the
 * main thread. Drafts for a mail program, from open and composeMail alike, meet in
 * prepareForMailProgram, which writes the files and then picks xdg-email or a mailto: URL. Drafts
 * for another application go through handOver. The posted steps hold shared_from_this, so the
 * plugin lives until its launch has ended.
 */
#include "ZECEmailComposer.hpp"

#include <glib.h>

#include <ctime>
#include <fstream>

#include "EmlWriter.hpp"
#include "MailAttachments.hpp"
#include "MailDraft.hpp"
#include "MailHandOff.hpp"
#include "bridge/LTNLocalFiles.hpp"
#include "bridge/LTNPluginHost.hpp"
#include "platform/AppBundle.hpp"
#include "platform/AppPaths.hpp"
#include "platform/GObjectPtr.hpp"
#include "platform/Log.hpp"
#include "platform/MainLoop.hpp"

namespace ltn {
namespace fs = std::filesystem;
namespace {

constexpr const char* kMailtoScheme = "mailto";

// "mailto", "mailto:", "x-mail:…" → the scheme; nothing for text that is
// not one (RFC 3986: a letter, then letters, digits, "+", "-", ".").
std::optional<std::string> schemeOf(std::string text) {
    if (auto colon = text.find(':'); colon != std::string::npos) text.resize(colon);
    if (text.empty() || !g_ascii_isalpha(text[0])) return std::nullopt;
    for (char c : text)
        if (!g_ascii_isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    // Schemes ignore case, so "X-Mail" must look up the same handler as "x-mail"; the ASCII call
    // does not depend on the locale.
    GCharPtr lower(g_ascii_strdown(text.c_str(), -1));
    return std::string(lower.get());
}

// The flush comes before the check so that a write error, such as a full disk, turns the result
// false; a failed open does too.
bool writeTextFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return static_cast<bool>(out.flush());
}

}  // namespace

ZECEmailComposer::ZECEmailComposer(LTNWebViewEngineProtocol* engine) : LTNPlugin(engine) {
    addAction("account", &ZECEmailComposer::account);
    addAction("client", &ZECEmailComposer::client);
    addAction("open", &ZECEmailComposer::open);
}

void ZECEmailComposer::account(const CommandPtr& command) {
    runInBackground(command, [this, command] {
        sendResult(LTNPluginResult::messageAsBool(LTNCommandStatus::Ok, desktopHandlesScheme(kMailtoScheme)), command);
    });
}

// An absent or empty argument asks about mailto. Text that is no scheme is answered false with
// status Ok, not as an error.
void ZECEmailComposer::client(const CommandPtr& command) {
    std::string requested = command->stringArgument(0);
    runInBackground(command, [this, command, requested] {
        const auto scheme = schemeOf(requested.empty() ? kMailtoScheme : requested);
        const bool handled = scheme && desktopHandlesScheme(*scheme);
        sendResult(LTNPluginResult::messageAsBool(LTNCommandStatus::Ok, handled), command);
    });
}

void ZECEmailComposer::open(const CommandPtr& command) {
    LTNPluginHost* host = viewController();
    if (!host) {
        // Even with no host the command is answered, or the page would wait for ever.
        sendOk(command);
        return;
    }
    // The file service is asked here, on the main thread; its answer may be
    // used on the worker.
    AttachmentSources sources;
    sources.appFolder = host->bundle().root();
    sources.webRoot = host->roots().webRoot;
    std::shared_ptr<const LTNLocalFiles> files = localFilesOf(*host);
    // The lambda holds a share of the file service, which therefore lasts as long as the worker
    // uses these sources.
    sources.confinedLocalPath = [files](std::string_view text) { return files->localPathForPageArgument(text, false); };
    const fs::path temporary = host->appPaths().temporary();

    runInBackground(command, [this, command, sources = std::move(sources), temporary] {
        const Value* properties = command->argumentPtr(0);
        MailDraft draft = MailDraft::fromProperties(properties ? *properties : Value());
        for (const auto& address : draft.droppedAddresses) logf(kAddressDroppedLog, address);
        if (!draft.usesMailProgram()) {
            if (!draft.attachments.empty()) logLine(kAttachmentsDroppedLog);
            handOver(command, appURLFromDraft(draft));
            return;
        }
        std::vector<MailAttachment> attachments;
        // A reference that cannot be resolved is skipped; the others still go out.
        for (const auto& reference : draft.attachments)
            if (auto attachment = resolveAttachment(reference, sources)) attachments.push_back(std::move(*attachment));
        prepareForMailProgram(std::move(draft), std::move(attachments), temporary, [this, command] { sendOk(command); });
    });
}

void ZECEmailComposer::composeMail(LTNMailDraft request) {
    LTNPluginHost* host = viewController();
    LTNCommandDelegate* delegate = commandDelegate();
    if (!host || !delegate) return;
    const fs::path temporary = host->appPaths().temporary();
    delegate->runInBackground([self = shared_from_this(), this, request = std::move(request), temporary] {
        // The page's road from here on, so the same rules hold for the subject.
        MailDraft draft =
            MailDraft::fromProperties(Value{{"app", kMailtoScheme}, {"subject", request.subject}, {"body", request.body}});
        std::vector<MailAttachment> attachments;
        // These paths come from another plugin, not from a page, so they are read directly instead
        // of through AttachmentSources.
        for (const auto& file : request.attachments)
            if (auto attachment = attachmentFromFile(file.path, file.displayName, file.mimeType))
                attachments.push_back(std::move(*attachment));
        prepareForMailProgram(std::move(draft), std::move(attachments), temporary, [] {});
    });
}

void ZECEmailComposer::prepareForMailProgram(MailDraft draft, std::vector<MailAttachment> attachments,
                                             const fs::path& temporary, std::function<void()> done) {
    // Taken before the draft is moved away. Both lists count: composeMail fills only the second,
    // and open's second is empty when no reference could be read.
    const bool attached = !draft.attachments.empty() || !attachments.empty();
    std::vector<fs::path> files;
    std::string draftFile;
    // If no folder can be made, the mail still goes out, with no files and an empty draft path in
    // the log.
    if (auto folder = createMailFolder(temporary)) {
        files = writeAttachmentFiles(*folder, attachments);
        const fs::path eml = *folder / "draft.eml";
        if (writeTextFile(eml, emlFromDraft(draft, attachments, std::time(nullptr)))) {
            draftFile = eml.string();
            logf(kDraftWrittenLog, draftFile);
        }
    }

    MainLoop::post([self = shared_from_this(), done = std::move(done), draft = std::move(draft),
                    files = std::move(files), draftFile, attached] {
        // Looked up in PATH for each hand-over; the full path found becomes argv[0], as runProgram
        // requires.
        GCharPtr program(g_find_program_in_path(kXdgEmail));
        if (program) {
            if (!draft.from.empty() || draft.isHtml) logf(kDraftFieldsLostLog, draftFile);
            std::vector<std::string> argv{program.get()};
            for (auto& a : xdgEmailArguments(draft, files)) argv.push_back(std::move(a));
            // The callback keeps self because the done from open holds only a bare this. A failing
            // status is logged and done still runs, so the command gets its answer.
            runProgram(argv, [self, done](int status) {
                if (status != 0) logf("ERROR xdg-email ended with status %d", status);
                done();
            });
            return;
        }
        if (!desktopHandlesScheme(kMailtoScheme)) {
            logf(kNoMailProgramLog, draftFile);
            done();
            return;
        }
        if (attached) logLine(kAttachmentsDroppedLog);
        launchURI(mailtoURLFromDraft(draft), [self, done] { done(); });
    });
}

void ZECEmailComposer::handOver(const CommandPtr& command, const std::string& url) {
    MainLoop::post([self = shared_from_this(), this, command, url] {
        // A URL that fails either check is logged, launched nowhere and still answered.
        if (!g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr) || !schemeOf(url)) {
            logf("Not a URL to hand over: %@", url);
            sendOk(command);
            return;
        }
        launchURI(url, [self, this, command] { sendOk(command); });
    });
}

}  // namespace ltn
