/*
 * Ties each kind of libcurl handle to the cleanup call it needs, through stateless deleters for
 * unique_ptr.
 */
#pragma once
// Owners of libcurl handles. Internal to the engine (includes curl.h).
#include <curl/curl.h>

#include <memory>

namespace ltn {

struct CurlEasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlMultiDeleter {
    void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;

struct CurlShareDeleter {
    // libcurl refuses to clean up a share that an easy handle still uses, so those easy handles
    // must go first.
    void operator()(CURLSH* h) const { curl_share_cleanup(h); }
};
using CurlShare = std::unique_ptr<CURLSH, CurlShareDeleter>;

struct CurlSlistDeleter {
    // Frees from the given node onwards, so the owner must hold the list's head.
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;

struct CurlUrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

}  // namespace ltn
