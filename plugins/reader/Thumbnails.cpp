/*
 * Names and sizes thumbnails and keeps their PNG files in one folder per document. ThumbnailFiles
 * loads and saves single images and refreshes the folder's modification time. That time is the
 * only record of use: purgeThumbnailFolders compares it with the clock to decide which folders go.
 */
#include "Thumbnails.hpp"

#include <glib.h>
#include <glib/gstdio.h>
#include <utime.h>

#include <cmath>

#include "platform/Format.hpp"

namespace ltn {

namespace fs = std::filesystem;

std::string thumbName(int page, int boxWidth, int boxHeight) {
    char name[64];
    g_snprintf(name, sizeof name, "%07d-%04dx%04d", page, boxWidth, boxHeight);
    return name;
}

// A page of 600 by 800 in a 100 by 100 box fits at 0.125, giving 75 by 100, rounded to 74 by 100,
// and at scale 2 the result is 148 by 200. The minimum of 2 keeps a very narrow page from losing a
// side; a page without area gives 0 by 0.
ThumbSize thumbSize(PageSize page, int boxWidth, int boxHeight, double scale) {
    if (page.width <= 0 || page.height <= 0) return {};
    const double fit = std::min(boxWidth / page.width, boxHeight / page.height);
    const int w = std::max(2, evenSide(page.width * fit));
    const int h = std::max(2, evenSide(page.height * fit));
    return {static_cast<int>(std::trunc(w * scale)), static_cast<int>(std::trunc(h * scale))};
}

bool isGUIDName(std::string_view name) {
    if (name.size() != 36) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? name[i] != '-' : !g_ascii_isxdigit(name[i])) return false;
    }
    return true;
}

ThumbnailFiles::ThumbnailFiles(fs::path root, std::string guid) : folder_(std::move(root) / guid) {}

fs::path ThumbnailFiles::pathFor(const std::string& name) const { return folder_ / (name + ".png"); }

CairoSurfacePtr ThumbnailFiles::load(const std::string& name) const {
    const fs::path file = pathFor(name);
    std::error_code ec;
    if (!fs::exists(file, ec)) return nullptr;
    CairoSurfacePtr surface(cairo_image_surface_create_from_png(file.c_str()));
    // Cairo returns a surface object even when reading fails, so the status has to be asked, not
    // the pointer.
    if (cairo_surface_status(surface.get()) == CAIRO_STATUS_SUCCESS) return surface;
    // A damaged file would otherwise hide this thumbnail for good.
    fs::remove(file, ec);
    return nullptr;
}

bool ThumbnailFiles::save(const std::string& name, cairo_surface_t* surface) const {
    if (g_mkdir_with_parents(folder_.c_str(), 0700) != 0) return false;
    const fs::path file = pathFor(name);
    // In the same folder as the target, so the rename stays within one file system and replaces an
    // older file in one step; load does not meet a half-written PNG under the final name.
    const fs::path temporary = file.string() + ".tmp";
    if (cairo_surface_write_to_png(surface, temporary.c_str()) != CAIRO_STATUS_SUCCESS) {
        g_remove(temporary.c_str());
        return false;
    }
    if (g_rename(temporary.c_str(), file.c_str()) != 0) {
        g_remove(temporary.c_str());
        return false;
    }
    return true;
}

void ThumbnailFiles::touch() const {
    g_mkdir_with_parents(folder_.c_str(), 0700);
    utime(folder_.c_str(), nullptr);
}

int purgeThumbnailFolders(const fs::path& root, double maxAgeSeconds) {
    int removed = 0;
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // is_directory follows links, so a link to a folder has to be ruled out separately.
        if (!isGUIDName(name) || !it->is_directory(ec) || it->is_symlink(ec)) continue;
        const auto age = std::chrono::duration<double>(now - it->last_write_time(ec)).count();
        // An error here skips just this folder, because increment resets ec before the loop tests
        // it again.
        if (ec || age < maxAgeSeconds) continue;
        std::error_code removeError;
        fs::remove_all(it->path(), removeError);
        if (!removeError) ++removed;
    }
    return removed;
}

}  // namespace ltn
