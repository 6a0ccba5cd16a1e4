#pragma once
// GStreamer's HLS demuxer fetches whatever a playlist names and waits
// forever on a segment it cannot fetch (a file: URL). Before a stream plays,
// its playlists are read here and every URI they name, resolved against the
// playlist, must be http(s).
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ltn {

inline constexpr const char* kHlsRefusedReference = "The HLS playlist names media outside http(s): %@";

// The URIs a playlist names, as written: every line that is no tag or
// comment, and every URI="…" attribute of a tag (keys, maps, renditions).
// `playlists` gets those that are playlists themselves (after
// #EXT-X-STREAM-INF, renditions and I-frame playlists).
std::vector<std::string> hlsReferences(std::string_view playlist, std::vector<std::string>* playlists = nullptr);

// Reads the playlist at `url` with `fetch` (nothing: unreadable, left to the
// player) and the playlists it names, a level deep; the first URI that
// resolves to something other than http(s), or nothing.
std::optional<std::string> firstNonWebReference(
    const std::string& url, const std::function<std::optional<std::string>(const std::string&)>& fetch);

// firstNonWebReference over the network on a worker; `done` runs on the main
// thread.
void checkHlsReferences(const std::string& url, std::function<void(std::optional<std::string>)> done);

}  // namespace ltn
