#pragma once
// What the reader does with a tapped link that no page handler took: pages
// of the document are shown; URLs leave the application only for the
// schemes on the allow-list, since a PDF is outside input and other schemes
// (file:, smb:, custom handlers) would hand it to arbitrary programs.
#include <optional>
#include <set>
#include <string>

namespace ltn {

class LinkPolicy {
public:
    LinkPolicy() : schemes_{"http", "https", "mailto"} {}
    explicit LinkPolicy(std::set<std::string> schemes) : schemes_(std::move(schemes)) {}

    // The URL to hand to the desktop, "www…" without a scheme getting
    // "http://"; nothing (and a log line) when its scheme is not allowed.
    std::optional<std::string> externalURL(const std::string& url) const;

private:
    std::set<std::string> schemes_;
};

}  // namespace ltn
