#include "BackgroundImage.hpp"

#include <glib.h>

#include <fstream>
#include <sstream>

#include "WebFetch.hpp"
#include "platform/Log.hpp"
#include "platform/MainLoop.hpp"
#include "platform/PathConfinement.hpp"
#include "platform/Url.hpp"
#include "platform/WorkerPool.hpp"

namespace ltn {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kMaxImageBytes = 32 * 1024 * 1024;

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && g_ascii_strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

std::optional<std::string> readFile(const std::optional<fs::path>& path) {
    std::error_code ec;
    if (!path || !fs::is_regular_file(*path, ec) || fs::file_size(*path, ec) > kMaxImageBytes) return std::nullopt;
    std::ifstream in(*path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return in ? std::optional(out.str()) : std::nullopt;
}

std::optional<std::string> fetch(const std::string& url) {
    auto fetched = fetchOverHttp(url, kMaxImageBytes, kBackgroundImageTimeoutSeconds);
    if (auto* error = std::get_if<WebFetchError>(&fetched)) {
        logf("Background image %@ could not be loaded: %@", url, error->message);
        return std::nullopt;
    }
    return std::move(std::get<std::string>(fetched));
}

std::optional<std::string> imageBytes(const std::string& source, const MediaRoots& roots) {
    if (startsWith(source, "http")) return fetch(source);
    if (startsWith(source, "data:")) return dataURLBytes(source);
    if (source.rfind("www/", 0) == 0) return readFile(confinedPath(roots.webRoot, source.substr(4)));
    return readFile(roots.confinedLocalPath(source));
}

}  // namespace

std::optional<std::string> dataURLBytes(std::string_view url) {
    if (!startsWith(url, "data:")) return std::nullopt;
    const auto comma = url.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const std::string_view header = url.substr(5, comma - 5);
    const std::string_view payload = url.substr(comma + 1);
    const bool base64 = header.size() >= 7 && g_ascii_strcasecmp(std::string(header.substr(header.size() - 7)).c_str(), ";base64") == 0;
    auto decoded = percentDecode(payload);
    if (!decoded) return std::nullopt;
    if (!base64) return decoded;
    gsize length = 0;
    guchar* raw = g_base64_decode(decoded->c_str(), &length);
    std::string bytes(reinterpret_cast<const char*>(raw), length);
    g_free(raw);
    return bytes;
}

void loadBackgroundImage(const std::string& source, const MediaRoots& roots, std::function<void(ImageBytes)> done) {
    WorkerPool::shared().submit([source, roots, done = std::move(done)] {
        std::optional<std::string> bytes;
        try {
            bytes = imageBytes(source, roots);
        } catch (const std::exception& e) {
            logf("Background image %@ could not be loaded: %@", source, e.what());
        }
        ImageBytes image;
        if (bytes && !bytes->empty())
            image.reset(g_bytes_new(bytes->data(), bytes->size()), [](GBytes* b) { g_bytes_unref(b); });
        MainLoop::post([done, image] { done(image); });
    });
}

}  // namespace ltn
