/*
 * Collects the URIs of a playlist line by line and looks for the first that does not lead to http
 * or https. firstNonWebReference keeps a stack of playlists to read, takes their text from the
 * fetch function it is given, and checks a playlist's references before queuing the playlists it
 * names. checkHlsReferences supplies a network fetch and runs the whole search on a worker.
 */
#include "HlsCheck.hpp"

#include <variant>

#include "WebFetch.hpp"
#include "platform/MainLoop.hpp"
#include "platform/Url.hpp"
#include "platform/WorkerPool.hpp"

namespace ltn {
namespace {

constexpr std::size_t kMaxPlaylistBytes = 4 * 1024 * 1024;
constexpr long kPlaylistTimeoutSeconds = 15;
constexpr std::size_t kMaxPlaylists = 32;

std::string_view trimmed(std::string_view line) {
    // Carriage returns are trimmed as well, so playlists with CRLF line ends parse the same.
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}


// Every URI="…" of a tag's attribute list.
void addAttributeURIs(std::string_view tag, std::vector<std::string>& out) {
    // A plain text search, so an attribute whose name merely ends in URI counts too. A value
    // without its closing quote ends the search.
    for (std::size_t at = tag.find("URI=\""); at != std::string_view::npos; at = tag.find("URI=\"", at)) {
        at += 5;
        const auto end = tag.find('"', at);
        if (end == std::string_view::npos) return;
        out.emplace_back(tag.substr(at, end - at));
        at = end + 1;
    }
}

bool isWebURL(const std::string& url) {
    const std::string scheme = urlScheme(url);
    return scheme == "http" || scheme == "https";
}

}  // namespace

std::vector<std::string> hlsReferences(std::string_view playlist, std::vector<std::string>* playlists) {
    std::vector<std::string> references;
    bool nextIsPlaylist = false;
    while (!playlist.empty()) {
        const auto end = playlist.find('\n');
        const std::string_view line = trimmed(playlist.substr(0, end));
        // A last line without a newline is taken whole and leaves the rest empty, which ends the
        // loop.
        playlist = end == std::string_view::npos ? std::string_view() : playlist.substr(end + 1);
        if (line.empty()) continue;
        if (line[0] == '#') {
            std::vector<std::string> found;
            addAttributeURIs(line, found);
            const bool namesPlaylists = line.starts_with("#EXT-X-MEDIA:") || line.starts_with("#EXT-X-I-FRAME-STREAM-INF:");
            for (auto& uri : found) {
                // Copied here before the next line moves the string away.
                if (playlists && namesPlaylists) playlists->push_back(uri);
                references.push_back(std::move(uri));
            }
            // The mark lasts over blank lines and further tags until the next URI line, which is
            // the variant playlist it announces.
            if (line.starts_with("#EXT-X-STREAM-INF:")) nextIsPlaylist = true;
            continue;
        }
        if (playlists && nextIsPlaylist) playlists->emplace_back(line);
        nextIsPlaylist = false;
        references.emplace_back(line);
    }
    return references;
}

std::optional<std::string> firstNonWebReference(
    const std::string& url, const std::function<std::optional<std::string>(const std::string&)>& fetch) {
    std::vector<std::pair<std::string, int>> pending{{url, 0}};
    std::size_t read = 0;
    // At most 32 playlists are read, the first one included.
    while (!pending.empty() && read < kMaxPlaylists) {
        // Copied rather than bound by reference, because pop_back destroys the entry.
        const auto [playlistURL, depth] = pending.back();
        pending.pop_back();
        ++read;
        const std::optional<std::string> text = fetch(playlistURL);
        if (!text) continue;
        std::vector<std::string> playlists;
        for (const auto& reference : hlsReferences(*text, &playlists)) {
            // A relative "seg1.ts" in an https playlist resolves to https and passes. A reference
            // that cannot be resolved is judged as written. The caller gets the original spelling,
            // not the resolved one.
            const std::string resolved = resolveURL(playlistURL, reference).value_or(reference);
            if (!isWebURL(resolved)) return reference;
        }
        // Playlists named by the first one have their references checked, but the playlists they
        // name in turn are not read.
        if (depth > 0) continue;
        for (const auto& playlist : playlists)
            pending.emplace_back(resolveURL(playlistURL, playlist).value_or(playlist), depth + 1);
    }
    return std::nullopt;
}

void checkHlsReferences(const std::string& url, std::function<void(std::optional<std::string>)> done) {
    // The lambda is mutable so that done can be moved on into the main loop task.
    WorkerPool::shared().submit([url, done = std::move(done)]() mutable {
        std::optional<std::string> refused = firstNonWebReference(url, [](const std::string& playlist) {
            auto fetched = fetchOverHttp(playlist, kMaxPlaylistBytes, kPlaylistTimeoutSeconds);
            auto* text = std::get_if<std::string>(&fetched);
            return text ? std::optional<std::string>(std::move(*text)) : std::nullopt;
        });
        MainLoop::post([refused = std::move(refused), done = std::move(done)] { done(refused); });
    });
}

}  // namespace ltn
