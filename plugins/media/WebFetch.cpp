/*
 * Fetches one URL into memory with a libcurl easy handle that lives only for the call. The result
 * is either the whole body or an error text, never a partial body.
 */
#include "WebFetch.hpp"

#include <curl/curl.h>

#include <memory>

namespace ltn {

std::variant<std::string, WebFetchError> fetchOverHttp(const std::string& url, std::size_t maxBytes,
                                                       long timeoutSeconds) {
    struct CurlCleanup {
        void operator()(CURL* c) const { curl_easy_cleanup(c); }
    };
    std::unique_ptr<CURL, CurlCleanup> curl(curl_easy_init());
    if (!curl) return WebFetchError{"no HTTP engine"};
    struct Body {
        std::string bytes;
        std::size_t limit;
    } body{{}, maxBytes};
    // The unary plus makes the lambda a plain function pointer, which the variadic
    // curl_easy_setopt needs.
    auto write = +[](char* data, size_t size, size_t count, void* target) -> size_t {
        auto* out = static_cast<Body*>(target);
        // Returning fewer bytes than were offered makes curl abort. With a limit of 10 and 8 bytes
        // held, 2 more fit, but 3 more fail the fetch.
        if (out->bytes.size() + size * count > out->limit) return 0;
        out->bytes.append(data, size * count);
        return size * count;
    };
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, timeoutSeconds);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    // Without this, the page sent with a 404 would be returned as if it were the wanted body.
    curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, write);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    const CURLcode code = curl_easy_perform(curl.get());
    if (code != CURLE_OK) return WebFetchError{curl_easy_strerror(code)};
    return std::move(body.bytes);
}

}  // namespace ltn
