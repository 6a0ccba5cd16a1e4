#pragma once
// One http(s) GET on the calling thread (a worker): redirects only to
// http(s), a time-out and a size cap.
#include <cstddef>
#include <string>
#include <variant>

namespace ltn {

struct WebFetchError {
    std::string message;
};

std::variant<std::string, WebFetchError> fetchOverHttp(const std::string& url, std::size_t maxBytes,
                                                       long timeoutSeconds);

}  // namespace ltn
