/*
 * Picks a source for the image from the form of its address, reads it on a worker thread and posts
 * the result to the main loop. Refused paths, failed reads and malformed data all become an empty
 * optional on the way, so the caller sees one kind of failure: a null image.
 */
#include "BackgroundImage.hpp"

#include <glib.h>

#include "WebFetch.hpp"
#include "platform/AsciiCase.hpp"
#include "platform/Base64.hpp"
#include "platform/DataUrl.hpp"
#include "platform/Log.hpp"
#include "platform/MainLoop.hpp"
#include "platform/PathConfinement.hpp"
#include "platform/Url.hpp"
#include "platform/WholeFile.hpp"
#include "platform/WorkerPool.hpp"

namespace ltn {
namespace fs = std::filesystem;
namespace {

// Limits file reads and downloads alike to 32 MiB.
constexpr std::size_t kMaxImageBytes = 32 * 1024 * 1024;

std::optional<std::string> readFile(const std::optional<fs::path>& path) {
    // An empty path means that the location did not resolve inside its root.
    if (!path) return std::nullopt;
    return readWholeFile(*path, kMaxImageBytes).contents;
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
    if (startsWithIgnoringAsciiCase(source, "http")) return fetch(source);
    if (startsWithIgnoringAsciiCase(source, "data:")) return dataURLBytes(source);
    // The prefix is cut off before the look-up: "www/img/a.png" is sought as "img/a.png" under the
    // web root.
    if (source.starts_with("www/")) return readFile(confinedPath(roots.webRoot, source.substr(4)));
    return readFile(roots.confinedLocalPath(source));
}

}  // namespace

std::optional<std::string> dataURLBytes(std::string_view url) {
    const std::optional<DataUrl> parts = parseDataUrl(url);
    if (!parts) return std::nullopt;
    // Percent-decoding comes first for both forms, since a Base64 payload may carry escapes such
    // as %2B for "+".
    auto decoded = percentDecode(parts->payload);
    if (!decoded || !parts->base64) return decoded;
    const auto bytes = *base64Decode(*decoded, Base64Accepts::AnythingWholeGroups);
    return std::string(bytes.begin(), bytes.end());
}

void loadBackgroundImage(const std::string& source, const MediaRoots& roots, std::function<void(ImageBytes)> done) {
    // The worker holds its own copies of source and roots, as the caller's may be gone when it
    // runs.
    WorkerPool::shared().submit([source, roots, done = std::move(done)] {
        std::optional<std::string> bytes;
        try {
            // An exception is turned into a missing image, so that done is still called.
            bytes = imageBytes(source, roots);
        } catch (const std::exception& e) {
            logf("Background image %@ could not be loaded: %@", source, e.what());
        }
        ImageBytes image;
        // g_bytes_new copies the data, so the image outlives the local string. The last shared
        // owner releases it.
        if (bytes && !bytes->empty())
            image.reset(g_bytes_new(bytes->data(), bytes->size()), [](GBytes* b) { g_bytes_unref(b); });
        MainLoop::post([done, image] { done(image); });
    });
}

}  // namespace ltn
