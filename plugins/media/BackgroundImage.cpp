#include "BackgroundImage.hpp"

#include <curl/curl.h>
#include <glib.h>

#include <fstream>
#include <sstream>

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
    struct CurlCleanup {
        void operator()(CURL* c) const { curl_easy_cleanup(c); }
    };
    std::unique_ptr<CURL, CurlCleanup> curl(curl_easy_init());
    if (!curl) return std::nullopt;
    std::string body;
    auto write = +[](char* data, size_t size, size_t count, void* target) -> size_t {
        auto* out = static_cast<std::string*>(target);
        if (out->size() + size * count > kMaxImageBytes) return 0;
        out->append(data, size * count);
        return size * count;
    };
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, kBackgroundImageTimeoutSeconds);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, write);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    const CURLcode code = curl_easy_perform(curl.get());
    if (code != CURLE_OK) {
        logf("Background image %@ could not be loaded: %@", url, curl_easy_strerror(code));
        return std::nullopt;
    }
    return body;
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
