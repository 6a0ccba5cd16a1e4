#pragma once
// Process-wide TLS library set-up, done once.
#include <string>

namespace ltn {

// Loads OpenSSL 3's "legacy" provider beside "default", so PKCS#12 files
// encrypted with RC2-40 or 3DES open; and initialises libcurl.
void ensureTlsLibrariesInitialized();

// True when libcurl runs on OpenSSL (the trust hooks need it). `sslVersion`
// receives libcurl's TLS library name either way.
bool curlUsesOpenSsl(std::string* sslVersion = nullptr);

}  // namespace ltn
