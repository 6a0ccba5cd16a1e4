/*
 * Keeps one cookie jar in a libcurl share handle and moves it to and from a file. open() builds
 * the share, sets its lock callbacks and loads the file; attach() joins a request's easy handle to
 * the share; save() writes the jar out through a short-lived handle. Handles on several threads
 * may use the share at once, so libcurl calls lock() and unlock() around each access.
 */
#include "HttpCookieStore.hpp"

#include <system_error>

namespace ltn {

std::shared_ptr<HttpCookieStore> HttpCookieStore::open(std::filesystem::path file) {
    std::shared_ptr<HttpCookieStore> store(new HttpCookieStore(std::move(file)));
    store->share_.reset(curl_share_init());
    if (!store->share_) return nullptr;
    CURLSH* share = store->share_.get();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &HttpCookieStore::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &HttpCookieStore::unlock);
    // The raw pointer stays good because the store lives on the heap and cannot be copied.
    curl_share_setopt(share, CURLSHOPT_USERDATA, store.get());
    if (curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) != CURLSHE_OK) return nullptr;
    std::error_code ec;
    if (std::filesystem::is_regular_file(store->file_, ec)) {
        CurlEasy reader(curl_easy_init());
        if (reader) {
            curl_easy_setopt(reader.get(), CURLOPT_SHARE, share);
            curl_easy_setopt(reader.get(), CURLOPT_COOKIEFILE, store->file_.c_str());
            // RELOAD reads the cookie file at once, without a transfer. The cookies land in the
            // share, so they outlast this reader.
            curl_easy_setopt(reader.get(), CURLOPT_COOKIELIST, "RELOAD");
        }
    }
    return store;
}

void HttpCookieStore::attach(CURL* easy) const {
    curl_easy_setopt(easy, CURLOPT_SHARE, share_.get());
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // the cookie engine on, no file of its own
}

bool HttpCookieStore::save() const {
    std::lock_guard guard(saving_);
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    if (ec) return false;
    CurlEasy writer(curl_easy_init());
    if (!writer) return false;
    curl_easy_setopt(writer.get(), CURLOPT_SHARE, share_.get());
    curl_easy_setopt(writer.get(), CURLOPT_COOKIEJAR, file_.c_str());
    const bool flushed = curl_easy_setopt(writer.get(), CURLOPT_COOKIELIST, "FLUSH") == CURLE_OK;
    // Leave the share before cleanup, so the handle does not write the file twice.
    curl_easy_setopt(writer.get(), CURLOPT_COOKIEJAR, nullptr);
    curl_easy_setopt(writer.get(), CURLOPT_SHARE, nullptr);
    return flushed;
}

void HttpCookieStore::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    // `data` is libcurl's kind of shared data, used directly as the index.
    static_cast<HttpCookieStore*>(self)->locks_[data].lock();
}

void HttpCookieStore::unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<HttpCookieStore*>(self)->locks_[data].unlock();
}

}  // namespace ltn
