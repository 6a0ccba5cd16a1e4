#pragma once
// How a plugin hands a draft with files to the e-mail composer (the
// "EmailComposer" service) without a page in between: files go by device
// path and the composer reads them on a worker. A plugin names its own files,
// so unlike a page's references they are not confined to the application's
// folders.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ltn {

class LTNPluginHost;

struct LTNMailFile {
    std::filesystem::path path;  // read when the draft is handed over
    std::string displayName;     // the attachment's file name in the mail
    std::string mimeType;        // empty: guessed from displayName
};

struct LTNMailDraft {
    std::string subject;
    std::string body;
    std::vector<LTNMailFile> attachments;
};

class LTNMailComposer {
public:
    virtual ~LTNMailComposer() = default;
    // Opens the draft in the desktop's mail program. Main thread; returns at
    // once. Whether the mail was sent is never known.
    virtual void composeMail(LTNMailDraft draft) = 0;
};

// The application's "EmailComposer" when it takes drafts from plugins;
// nothing otherwise. Main thread (it may create the plugin).
std::shared_ptr<LTNMailComposer> mailComposerOf(LTNPluginHost& host);

}  // namespace ltn
