/*
 * Translates between address text and a pair of file-system name and full path. parse cuts an
 * address apart and decodes it, while forFullPath starts from the pair and lets absoluteURL escape
 * it back into text. The query stays attached to the full path, so code that needs the bare path
 * goes through withoutQuery.
 */
#include "FilesystemURL.hpp"

#include "platform/Url.hpp"

namespace ltn {

namespace {
constexpr std::string_view kLocalPrefix = "ltnfile://localhost";
constexpr std::string_view kAssetsPrefix = "assets-library:/";
}  // namespace

std::optional<LTNFilesystemURL> LTNFilesystemURL::parse(std::string_view text) {
    LTNFilesystemURL url;
    url.url_ = std::string(text);
    // The rest of an assets address is kept as written, with its escapes and query, which lets
    // absoluteURL hand back the same text.
    if (text.substr(0, kAssetsPrefix.size()) == kAssetsPrefix) {
        url.fileSystemName_ = "assets-library";
        url.fullPath_ = std::string(text.substr(kAssetsPrefix.size()));
        return url;
    }
    if (text.substr(0, kLocalPrefix.size()) != kLocalPrefix) return std::nullopt;
    std::string_view rest = text.substr(kLocalPrefix.size());
    if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') return std::nullopt;  // another host
    // Fragment and query are cut off before decoding, so an escaped "%23" in a name stays part of
    // the name instead of starting a fragment.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    std::string_view query;
    if (const auto mark = rest.find('?'); mark != std::string_view::npos) {
        query = rest.substr(mark);
        rest = rest.substr(0, mark);
    }
    const std::optional<std::string> path = percentDecode(rest);
    if (!path || path->find('\0') != std::string::npos) return std::nullopt;
    // The search starts at 1 to skip the leading slash. "/persistent/a/b.txt" has its next slash
    // at 11, giving the name "persistent" and the full path "/a/b.txt". "/persistent" alone gives
    // an empty full path.
    const std::size_t nameEnd = path->find('/', 1);
    if (path->size() > 1) url.fileSystemName_ = path->substr(1, nameEnd == std::string::npos ? std::string::npos : nameEnd - 1);
    url.fullPath_ = nameEnd == std::string::npos ? std::string() : path->substr(nameEnd);
    url.fullPath_ += query;
    return url;
}

LTNFilesystemURL LTNFilesystemURL::forFullPath(const std::string& fileSystemName, const std::string& fullPath) {
    LTNFilesystemURL url;
    url.fileSystemName_ = fileSystemName;
    url.fullPath_ = fullPath;
    url.url_ = url.absoluteURL();
    return url;
}

std::string LTNFilesystemURL::absoluteURL() const {
    // During forFullPath url_ is still empty, so this shortcut applies just to addresses that came
    // through parse.
    if (fileSystemName_ == "assets-library" && url_.substr(0, kAssetsPrefix.size()) == kAssetsPrefix) return url_;
    const std::string_view path = withoutQuery(fullPath_);
    std::string text = std::string(kLocalPrefix) + "/" + percentEncodePath(fileSystemName_.value_or(""));
    if (!path.empty() && path.front() != '/') text += '/';
    text += percentEncodePath(path);
    // The bare path is a prefix of fullPath_, so its length is where the query starts; the query
    // is appended without escaping.
    text += fullPath_.substr(path.size());
    return text;
}

std::string_view withoutQuery(std::string_view fullPath) { return fullPath.substr(0, fullPath.find('?')); }

std::string lastPathComponent(std::string_view fullPath) {
    std::string_view path = withoutQuery(fullPath);
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path.empty() || path == "/") return "/";
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace ltn
