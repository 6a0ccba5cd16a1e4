/*
 * Holds one descriptor on a PDF file and builds separate poppler documents over it. file() makes
 * the source, open() finds out whether the empty or the given password works and stores a given
 * one that does, and reopen() repeats the open with the stored one. open() writes workingPassword_
 * without a lock, so it has to be finished before other threads call reopen().
 */
#include "PdfSource.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <poppler.h>
#include <sys/stat.h>

#include "platform/GObjectPtr.hpp"

namespace ltn {

void PopplerDocumentUnref::operator()(PopplerDocument* d) const {
    if (d) g_object_unref(d);
}
void PopplerPageUnref::operator()(PopplerPage* p) const {
    if (p) g_object_unref(p);
}

std::string truncatedPassword(const std::string& password) {
    constexpr std::size_t kMaxBytes = 126;
    if (password.size() <= kMaxBytes) return password;
    // password[cut] is the first byte dropped. With 125 ASCII bytes and then a two-byte character,
    // byte 126 is a continuation byte, so cut steps back to 125, the lead byte, and the whole
    // character goes.
    std::size_t cut = kMaxBytes;
    // Step back over continuation bytes so the cut falls between characters.
    while (cut > 0 && (static_cast<unsigned char>(password[cut]) & 0xC0) == 0x80) --cut;
    return password.substr(0, cut);
}

std::shared_ptr<PdfSource> PdfSource::file(const std::filesystem::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    // The checks run on the opened descriptor rather than the path, so they describe the very file
    // that is kept.
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    return std::shared_ptr<PdfSource>(new PdfSource(path, std::move(fd), static_cast<std::size_t>(st.st_size)));
}

std::optional<std::string> PdfSource::contents(std::size_t limit) const {
    std::string out;
    std::uint8_t buffer[64 * 1024];
    for (;;) {
        const auto n = readAt(fd_.get(), out.size(), buffer, sizeof buffer);
        if (!n) return std::nullopt;
        if (*n == 0) return out;
        // Tested before the append, so a file of exactly `limit` bytes passes and out never grows
        // beyond it.
        if (out.size() + *n > limit) return std::nullopt;
        out.append(reinterpret_cast<const char*>(buffer), *n);
    }
}

// Through a stream of its own on the opened file (not its name, which may
// name another file by now): each thread reads at its own offset. Also
// poppler 22.12's poppler_document_new_from_bytes crashes when its retry with
// the unconverted password runs (any failed password on an encrypted file).
PopplerDocumentPtr PdfSource::openWith(const char* password, GCancellable* cancellable, GError** error) const {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
    GObjectPtr<GFile> file = GObjectPtr<GFile>::adopt(g_file_new_for_path(self.c_str()));
    GObjectPtr<GFileInputStream> stream = GObjectPtr<GFileInputStream>::adopt(g_file_read(file.get(), cancellable, nullptr));
    // The first try passes no error pointer, so only the attempt by path reports why the file
    // could not be read.
    if (!stream) {
        file = GObjectPtr<GFile>::adopt(g_file_new_for_path(path_.c_str()));
        stream = GObjectPtr<GFileInputStream>::adopt(g_file_read(file.get(), cancellable, error));
    }
    if (!stream) return nullptr;
    return PopplerDocumentPtr(poppler_document_new_from_stream(G_INPUT_STREAM(stream.get()), static_cast<goffset>(size_),
                                                               password, cancellable, error));
}

PopplerDocumentPtr PdfSource::open(const std::string& password, PdfOpenError* outcome, GCancellable* cancellable) {
    auto report = [&](PdfOpenError e) {
        if (outcome) *outcome = e;
    };
    if (size_ == 0) {
        report(PdfOpenError::NotParsable);
        return nullptr;
    }
    GError* error = nullptr;
    PopplerDocumentPtr document = openWith("", cancellable, &error);
    // Read before the error is cleared. It stays true when the given password fails as well, which
    // makes the outcome Locked instead of NotParsable.
    const bool locked = error && g_error_matches(error, POPPLER_ERROR, POPPLER_ERROR_ENCRYPTED);
    g_clear_error(&error);
    if (!document && locked && !password.empty()) {
        const std::string cut = truncatedPassword(password);
        document = openWith(cut.c_str(), cancellable, &error);
        g_clear_error(&error);
        if (document) workingPassword_ = cut;
    }
    report(document ? PdfOpenError::None : locked ? PdfOpenError::Locked : PdfOpenError::NotParsable);
    return document;
}

PopplerDocumentPtr PdfSource::reopen() const {
    GError* error = nullptr;
    // Still empty for a file that opened without a password, which is then opened the same way
    // again.
    PopplerDocumentPtr document = openWith(workingPassword_.c_str(), nullptr, &error);
    g_clear_error(&error);
    return document;
}

}  // namespace ltn
