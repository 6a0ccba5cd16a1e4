#include "PdfSource.hpp"

#include <gio/gio.h>
#include <poppler.h>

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
    std::size_t cut = kMaxBytes;
    // Step back over continuation bytes so the cut falls between characters.
    while (cut > 0 && (static_cast<unsigned char>(password[cut]) & 0xC0) == 0x80) --cut;
    return password.substr(0, cut);
}

std::shared_ptr<PdfSource> PdfSource::map(const std::filesystem::path& file) {
    GError* error = nullptr;
    GMappedFile* mapped = g_mapped_file_new(file.c_str(), FALSE, &error);
    GErrorPtr owned(error);
    if (!mapped) return nullptr;
    GBytes* bytes = g_mapped_file_get_bytes(mapped);
    g_mapped_file_unref(mapped);
    return std::shared_ptr<PdfSource>(new PdfSource(bytes));
}

PdfSource::~PdfSource() { g_bytes_unref(bytes_); }

std::size_t PdfSource::size() const { return g_bytes_get_size(bytes_); }

// Through a stream over the shared bytes: poppler 22.12's
// poppler_document_new_from_bytes crashes when its retry with the
// unconverted password runs (any failed password on an encrypted file).
static PopplerDocumentPtr openWith(GBytes* bytes, const char* password, GError** error) {
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    PopplerDocument* document = poppler_document_new_from_stream(stream, static_cast<goffset>(g_bytes_get_size(bytes)),
                                                                 password, nullptr, error);
    g_object_unref(stream);
    return PopplerDocumentPtr(document);
}

PopplerDocumentPtr PdfSource::open(const std::string& password, PdfOpenError* outcome) {
    auto report = [&](PdfOpenError e) {
        if (outcome) *outcome = e;
    };
    if (g_bytes_get_size(bytes_) == 0) {
        report(PdfOpenError::NotParsable);
        return nullptr;
    }
    GError* error = nullptr;
    PopplerDocumentPtr document = openWith(bytes_, "", &error);
    const bool locked = error && g_error_matches(error, POPPLER_ERROR, POPPLER_ERROR_ENCRYPTED);
    g_clear_error(&error);
    if (!document && locked && !password.empty()) {
        const std::string cut = truncatedPassword(password);
        document = openWith(bytes_, cut.c_str(), &error);
        g_clear_error(&error);
        if (document) workingPassword_ = cut;
    }
    report(document ? PdfOpenError::None : locked ? PdfOpenError::Locked : PdfOpenError::NotParsable);
    return document;
}

PopplerDocumentPtr PdfSource::reopen() const {
    GError* error = nullptr;
    PopplerDocumentPtr document = openWith(bytes_, workingPassword_.c_str(), &error);
    g_clear_error(&error);
    return document;
}

}  // namespace ltn
