#pragma once
// Handing a draft to the desktop: the files it needs in a private folder,
// xdg-email's argument vector (never a shell line), and GIO's handlers for
// URL schemes. The asynchronous calls start and finish on the main thread.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "MailAttachments.hpp"
#include "MailDraft.hpp"

namespace ltn {

inline constexpr const char* kXdgEmail = "xdg-email";

// xdg-email's arguments after the program: "--utf8", "--to A"…, "--cc C"…,
// "--bcc B"…, "--subject S", "--body B", "--attach F"… Every page value is
// an option's argument, so none can pose as an option; empty values are left out.
std::vector<std::string> xdgEmailArguments(const MailDraft& draft, const std::vector<std::filesystem::path>& files);

// A new folder "mail-XXXXXX" (mode 0700) under `temporary`; earlier ones
// older than a day are removed first (mail programs may read the files
// after xdg-email has returned, so they are not removed at once).
std::optional<std::filesystem::path> createMailFolder(const std::filesystem::path& temporary);

// Writes each attachment under its name in `folder` ("name-2.ext" and so on
// when names repeat); the paths written, in order.
std::vector<std::filesystem::path> writeAttachmentFiles(const std::filesystem::path& folder,
                                                         const std::vector<MailAttachment>& attachments);

// True when some application handles URLs of `scheme` ("mailto").
bool desktopHandlesScheme(const std::string& scheme);

// Runs `argv` (argv[0] a path) and calls `onExit` with its exit status, or
// with -1 when it could not start. Main thread.
void runProgram(const std::vector<std::string>& argv, std::function<void(int)> onExit);

// Hands `uri` to its scheme's default application; `onDone` runs when the
// launch has ended, whether it worked or not. Main thread.
void launchURI(const std::string& uri, std::function<void()> onDone);

}  // namespace ltn
