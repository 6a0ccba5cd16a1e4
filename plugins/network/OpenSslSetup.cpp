/*
 * Prepares OpenSSL's providers and libcurl for the process, and tells which TLS library libcurl
 * runs on.
 */
#include "OpenSslSetup.hpp"

#include <curl/curl.h>
#include <openssl/provider.h>

#include <mutex>

#include "platform/Log.hpp"

namespace ltn {

void ensureTlsLibrariesInitialized() {
    static std::once_flag once;
    // Threads that arrive during the first call wait here until it has finished, so none goes on
    // with half the set-up done.
    std::call_once(once, [] {
        // Loading any provider explicitly stops "default" from loading by
        // itself, so both are named.
        if (!OSSL_PROVIDER_load(nullptr, "default")) logLine("OpenSSL: the default provider could not be loaded");
        if (!OSSL_PROVIDER_load(nullptr, "legacy"))
            logLine("OpenSSL: the legacy provider could not be loaded; older PKCS#12 files will not open");
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
}

bool curlUsesOpenSsl(std::string* sslVersion) {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    const std::string version = info && info->ssl_version ? info->ssl_version : "";
    if (sslVersion) *sslVersion = version;
    // Only the start is compared, because a version follows the name, as in "OpenSSL/3".
    return version.rfind("OpenSSL", 0) == 0;
}

}  // namespace ltn
