#pragma once
// Cookies shared by the requests that name this store (a libcurl share
// handle), kept in a Netscape cookie file between runs.
#include <filesystem>
#include <memory>
#include <mutex>

#include "CurlHandles.hpp"

namespace ltn {

class HttpCookieStore {
public:
    // Reads `file` when it exists; nothing when libcurl has no share handle.
    static std::shared_ptr<HttpCookieStore> open(std::filesystem::path file);
    HttpCookieStore(const HttpCookieStore&) = delete;
    HttpCookieStore& operator=(const HttpCookieStore&) = delete;

    // Makes `easy` read and write this store's cookies (engine thread).
    void attach(CURL* easy) const;
    // Writes every cookie to the file (any thread; writers take turns).
    bool save() const;

    const std::filesystem::path& file() const { return file_; }

private:
    explicit HttpCookieStore(std::filesystem::path file) : file_(std::move(file)) {}
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
    static void unlock(CURL*, curl_lock_data data, void* self);

    std::filesystem::path file_;
    CurlShare share_;
    // One lock per kind of shared data libcurl asks for.
    std::mutex locks_[CURL_LOCK_DATA_LAST];
    mutable std::mutex saving_;
};

}  // namespace ltn
