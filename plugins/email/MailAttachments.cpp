/*
 * Turns the attachment references of a draft into named bytes with a MIME type. resolveAttachment
 * picks a reader by prefix, and the readers give no value when a file is missing or outside the
 * permitted folders, after logging the reference. The name is derived separately from the same
 * reference and cleaned by safeAttachmentName, so it can later serve as a file name.
 * attachmentFromFile shares the reading and naming steps but takes a device path directly.
 */
#include "MailAttachments.hpp"

#include "platform/Base64.hpp"
#include "platform/Log.hpp"
#include "platform/MimeTypes.hpp"
#include "platform/PathConfinement.hpp"
#include "platform/WholeFile.hpp"

namespace ltn {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kBase64Prefix = "base64:";
constexpr std::string_view kIconName = "icon";
constexpr std::string_view kIconImage = "AppIcon60x60@3x";

std::optional<Bytes> readRegularFile(const fs::path& path) { return readWholeFileBytes(path).contents; }

// An empty path, meaning confinement refused it, ends like an unreadable file. The log shows
// `tried`, the text the caller was given, not the resolved path.
std::optional<Bytes> readOrLog(const std::optional<fs::path>& path, std::string_view tried) {
    if (path)
        if (auto data = readRegularFile(*path)) return data;
    logf(kFileNotFoundLog, tried);
    return std::nullopt;
}

std::string lastComponent(std::string_view text) {
    const auto slash = text.rfind('/');
    return std::string(slash == std::string_view::npos ? text : text.substr(slash + 1));
}

std::optional<Bytes> resourceImage(std::string_view reference, const AttachmentSources& sources) {
    std::string name = lastComponent(reference.substr(std::string_view("res:").size()));
    // A dot in first place is part of the name, not the start of an extension.
    if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    std::vector<std::string> candidates;
    if (name == kIconName) candidates.emplace_back(kIconImage);
    candidates.push_back(name);
    for (const auto& candidate : candidates) {
        // The name comes from the reference, so it must be a single plain file name before it is
        // joined to the folder; a refused candidate just gives way to the next.
        if (!isPlainFileName(candidate)) continue;
        if (auto path = confinedPath(sources.appFolder / "res", candidate + ".png"))
            if (auto data = readRegularFile(*path)) return data;
    }
    logf(kFileNotFoundLog, reference);
    return std::nullopt;
}

// "base64:NAME//DATA" → DATA, after the first "//" (the name ends there too,
// even when it holds a "/"); without "//" there is no data.
std::string_view base64Payload(std::string_view reference) {
    // Callers check the prefix first. "base64:a.txt//QUJD" gives "QUJD".
    const std::string_view rest = reference.substr(kBase64Prefix.size());
    const auto separator = rest.find("//");
    if (separator == std::string_view::npos) return {};
    return rest.substr(separator + 2);
}

std::string mimeTypeOfName(const std::string& name) {
    const std::string extension = pathExtension(name);
    return extension.empty() ? "application/octet-stream" : mimeTypeForExtension(extension);
}

}  // namespace

// The result is dereferenced without a check, which relies on the Anything mode giving a value for
// whatever text comes in.
Bytes decodeBase64Leniently(std::string_view text) { return *base64Decode(text, Base64Accepts::Anything); }

std::string safeAttachmentName(std::string_view name) {
    std::string kept;
    for (unsigned char c : lastComponent(name))
        if (c >= 0x20 && c != 0x7f) kept += static_cast<char>(c);
    // The cut counts bytes, so it can split a character. With 254 ASCII bytes followed by "é", 255
    // bytes keep just its lead byte, which is then removed, leaving 254.
    if (kept.size() > 255) {
        kept.resize(255);
        // Never end inside a UTF-8 sequence.
        while (!kept.empty() && (static_cast<unsigned char>(kept.back()) & 0xC0) == 0x80) kept.pop_back();
        if (!kept.empty() && (static_cast<unsigned char>(kept.back()) & 0x80)) kept.pop_back();
    }
    // "." and ".." name folders, so they cannot serve as file names.
    if (kept.empty() || kept == "." || kept == "..") return "attachment";
    return kept;
}

// "base64:a.txt//QUJD" gives "a.txt". "res:" is taken off by hand because "res:logo.png" has no
// slash for the last-component step to cut at.
std::string attachmentBaseName(std::string_view reference) {
    std::string_view name = reference;
    if (reference.starts_with("res:")) name.remove_prefix(std::string_view("res:").size());
    if (reference.starts_with(kBase64Prefix)) {
        name = reference.substr(kBase64Prefix.size());
        if (auto end = name.find("//"); end != std::string_view::npos) name = name.substr(0, end);
    }
    return safeAttachmentName(name);
}

std::optional<MailAttachment> attachmentFromFile(const fs::path& path, std::string_view name, std::string mimeType) {
    auto data = readOrLog(path, path.string());
    if (!data) return std::nullopt;
    MailAttachment attachment;
    attachment.name = safeAttachmentName(name);
    attachment.mimeType = std::move(mimeType);
    // Uses the cleaned name, so type and final file name agree.
    if (attachment.mimeType.empty()) attachment.mimeType = mimeTypeOfName(attachment.name);
    attachment.data = std::move(*data);
    return attachment;
}

std::optional<MailAttachment> resolveAttachment(std::string_view reference, const AttachmentSources& sources) {
    std::optional<Bytes> data;
    bool png = false;
    if (reference.starts_with("file:///")) {
        data = readOrLog(sources.confinedLocalPath(reference), reference);
    } else if (reference.starts_with("res:")) {
        data = resourceImage(reference, sources);
        // resourceImage reads just .png files, whatever extension the reference has, so the type
        // is fixed here rather than taken from the name.
        png = true;
    } else if (reference.starts_with("file://")) {
        data = readOrLog(confinedPath(sources.webRoot, reference.substr(std::string_view("file://").size())), reference);
    } else if (reference.starts_with("app://")) {
        // Names no folder; such attachments are skipped.
        logf(kFileNotFoundLog, reference);
    } else if (reference.starts_with(kBase64Prefix)) {
        data = decodeBase64Leniently(base64Payload(reference));
    } else {
        // A path that does not start with "/" stays empty here, so it is logged and skipped.
        std::optional<fs::path> path;
        if (reference.starts_with("/")) path = sources.confinedLocalPath(reference);
        data = readOrLog(path, reference);
    }
    if (!data) return std::nullopt;
    MailAttachment attachment;
    attachment.name = attachmentBaseName(reference);
    attachment.mimeType = png ? "image/png" : mimeTypeOfName(attachment.name);
    attachment.data = std::move(*data);
    return attachment;
}

}  // namespace ltn
