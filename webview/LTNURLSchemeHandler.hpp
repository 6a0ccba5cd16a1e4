#pragma once
// Answers requests of the application's scheme from the web folder (or a
// plugin that takes them over), streaming files from disk and honouring
// byte ranges so media can seek. Also serves the bytes that results refer
// to, under a reserved path (or, for pages loaded from files, a scheme of
// their own).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "LTNWebViewEngineRules.hpp"
#include "platform/GObjectPtr.hpp"

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _GCancellable GCancellable;

namespace ltn {

class LTNPluginHost;

// Where byte references point: <origin>/_lanthorn_bytes_/<id>, or
// lanthorn-bytes://localhost/<id> for pages loaded from files.
inline constexpr const char* kByteReferencePath = "/_lanthorn_bytes_/";
inline constexpr const char* kByteReferenceScheme = "lanthorn-bytes";
// The Content-Type of bytes the page side sends ahead of a command.
inline constexpr const char* kByteUploadType = "application/x-lanthorn-bytes";

class LTNURLSchemeHandler {
public:
    LTNURLSchemeHandler(LTNPluginHost& host, LTNEngineOrigin origin);
    ~LTNURLSchemeHandler();

    void startURLSchemeTask(WebKitURISchemeRequest* request);
    // A request of the byte-reference scheme (pages loaded from files).
    void startByteReferenceTask(WebKitURISchemeRequest* request);
    // The base URL the byte store builds references on.
    std::string byteReferenceBase() const;
    // Serves this folder instead of the host's web folder (nothing: the host's).
    void setWebRoot(std::optional<std::filesystem::path> root) { webRoot_ = std::move(root); }

private:
    void serveFile(WebKitURISchemeRequest* request);
    // The host's own copy of a page script the application does not ship.
    bool serveBuiltinPageScript(WebKitURISchemeRequest* request);
    void serveBytes(WebKitURISchemeRequest* request, std::string_view id);
    // A POST to the reserved path: bytes of a command's argument, sent ahead.
    void receiveUpload(WebKitURISchemeRequest* request, const std::string& answerOrigin);
    LTNPluginHost& host_;
    LTNEngineOrigin origin_;
    // Cross-origin isolation headers on the application's files.
    bool isolated_;
    GObjectPtr<GCancellable> cancellable_;
    std::optional<std::filesystem::path> webRoot_;
};

}  // namespace ltn
