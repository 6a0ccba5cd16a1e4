#pragma once
// Attachment references of a draft, read into named bytes. The prefix picks
// the source: "file:///" an absolute path, "res:" an image of the
// application folder's res/, "file://" a file of the web folder, "app://"
// nothing, "base64:NAME//DATA" inline bytes, anything else a path. Paths are
// confined to the application's folders; what cannot be read is logged
// ("File not found: %@") and skipped.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Value.hpp"

namespace ltn {

struct MailAttachment {
    std::string name;  // a safe file name (safeAttachmentName)
    std::string mimeType;
    Bytes data;
};

struct AttachmentSources {
    std::filesystem::path appFolder;  // res/ images
    std::filesystem::path webRoot;
    // An absolute path or file URL as a device path inside the application's
    // file roots; nothing outside them.
    std::function<std::optional<std::filesystem::path>(std::string_view)> confinedLocalPath;
};

inline constexpr const char* kFileNotFoundLog = "File not found: %@";

std::optional<MailAttachment> resolveAttachment(std::string_view reference, const AttachmentSources& sources);

// A file a plugin names by device path (not confined: no page chose it), as
// `name` (made safe) of `mimeType` (from the name when empty). Logged and
// nothing when it is not a readable regular file.
std::optional<MailAttachment> attachmentFromFile(const std::filesystem::path& path, std::string_view name,
                                                 std::string mimeType);

// The attachment's file name as the reference gives it: for "base64:" the
// text up to "//", else the reference; its last path component, made safe.
std::string attachmentBaseName(std::string_view reference);

// A name that is safe as one file name: the last "/" component, without NUL
// or control characters, at most 255 bytes; "attachment" when nothing (or
// only "." or "..") is left.
std::string safeAttachmentName(std::string_view name);

// Standard Base64 that skips every character outside the alphabet (line
// breaks, spaces, "="); Base64Accepts::Anything.
Bytes decodeBase64Leniently(std::string_view text);

}  // namespace ltn
