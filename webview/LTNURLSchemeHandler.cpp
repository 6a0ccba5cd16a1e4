#include "LTNURLSchemeHandler.hpp"

#include <libsoup/soup.h>
#include <webkit/webkit.h>

#include "AssetRequestResolver.hpp"
#include "ByteRange.hpp"
#include "LimitedInputStream.hpp"
#include "bridge/LTNPlugin.hpp"
#include "bridge/LTNSchemeTask.hpp"
#include "bridge/LTNPluginHost.hpp"
#include "platform/GObjectPtr.hpp"
#include "platform/Log.hpp"

namespace ltn {
namespace fs = std::filesystem;

namespace {

// The WebKit request as plugins see it.
class WebKitSchemeTask : public LTNSchemeTask {
public:
    explicit WebKitSchemeTask(WebKitURISchemeRequest* request)
        : request_(GObjectPtr<WebKitURISchemeRequest>::retain(request)),
          url_(webkit_uri_scheme_request_get_uri(request)),
          method_(webkit_uri_scheme_request_get_http_method(request) ? webkit_uri_scheme_request_get_http_method(request)
                                                                     : "GET") {}

    const std::string& url() const override { return url_; }
    const std::string& method() const override { return method_; }
    std::optional<std::string> header(std::string_view name) const override {
        SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request_.get());
        if (!headers) return std::nullopt;
        const char* v = soup_message_headers_get_one(headers, std::string(name).c_str());
        if (!v) return std::nullopt;
        return std::string(v);
    }
    void respond(int status, const std::map<std::string, std::string>& headers, Bytes body) override {
        if (answered_) return;
        answered_ = true;
        auto* bytes = g_bytes_new(body.data(), body.size());
        auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
        g_bytes_unref(bytes);
        auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
            webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
        webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
        SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        for (const auto& [name, value] : headers) {
            soup_message_headers_append(h, name.c_str(), value.c_str());
            if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
                webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
        }
        webkit_uri_scheme_response_set_http_headers(response.get(), h);
        webkit_uri_scheme_request_finish_with_response(request_.get(), response.get());
    }
    void fail(const std::string& message) override {
        if (answered_) return;
        answered_ = true;
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, message.c_str());
        webkit_uri_scheme_request_finish_error(request_.get(), error);
        g_error_free(error);
    }
    bool answered() const override { return answered_; }

private:
    GObjectPtr<WebKitURISchemeRequest> request_;
    std::string url_, method_;
    bool answered_ = false;
};

SoupMessageHeaders* baseHeaders(const std::string& mime, bool noSniff) {
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(h, "Content-Type", mime.c_str());
    soup_message_headers_append(h, "Cache-Control", "no-cache");
    if (noSniff) soup_message_headers_append(h, "X-Content-Type-Options", "nosniff");
    return h;
}

void finishHttp(WebKitURISchemeRequest* request, GInputStream* body, gint64 length, guint status,
                const std::string& mime, SoupMessageHeaders* headers) {
    auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(body, length));
    webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finishNotFound(WebKitURISchemeRequest* request, const std::string& mime) {
    auto empty = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new());
    finishHttp(request, empty.get(), 0, 404, mime, baseHeaders(mime, false));
}

}  // namespace

LTNURLSchemeHandler::LTNURLSchemeHandler(LTNPluginHost& host) : host_(host) {}
LTNURLSchemeHandler::~LTNURLSchemeHandler() = default;

void LTNURLSchemeHandler::startURLSchemeTask(WebKitURISchemeRequest* request) {
    auto task = std::make_shared<WebKitSchemeTask>(request);
    for (const auto& plugin : host_.plugins()) {
        try {
            if (plugin->overrideSchemeTask(task)) return;
        } catch (const std::exception& e) {
            logf("ERROR: Plugin '%@' failed on a scheme request: %@", plugin->className(), e.what());
            if (!task->answered()) task->fail(e.what());
            return;
        }
    }
    serveFile(request);
}

void LTNURLSchemeHandler::serveFile(WebKitURISchemeRequest* request) {
    const AssetResolution asset = resolveAssetRequest(webkit_uri_scheme_request_get_uri(request),
                                                      host_.appScheme().value_or(""), host_.roots());
    if (!asset.found) {
        finishNotFound(request, asset.mimeType);
        return;
    }
    auto file = GObjectPtr<GFile>::adopt(g_file_new_for_path(asset.file.c_str()));
    GError* error = nullptr;
    auto stream = GObjectPtr<GFileInputStream>::adopt(g_file_read(file.get(), nullptr, &error));
    std::error_code ec;
    const std::uint64_t size = fs::file_size(asset.file, ec);
    if (!stream || ec) {
        if (error) g_error_free(error);
        finishNotFound(request, asset.mimeType);
        return;
    }
    SoupMessageHeaders* requestHeaders = webkit_uri_scheme_request_get_http_headers(request);
    const char* rangeHeader = requestHeaders ? soup_message_headers_get_one(requestHeaders, "Range") : nullptr;
    const ByteRange range =
        parseByteRange(rangeHeader ? std::optional<std::string_view>(rangeHeader) : std::nullopt, size);
    GInputStream* body = G_INPUT_STREAM(stream.get());

    switch (range.kind) {
    case ByteRange::Kind::Whole:
        if (asset.isMedia) {
            webkit_uri_scheme_request_finish(request, body, static_cast<gint64>(size), asset.mimeType.c_str());
        } else {
            finishHttp(request, body, static_cast<gint64>(size), 200, asset.mimeType,
                       baseHeaders(asset.mimeType, asset.noSniff));
        }
        return;
    case ByteRange::Kind::Unsatisfiable: {
        SoupMessageHeaders* h = baseHeaders(asset.mimeType, asset.noSniff);
        soup_message_headers_append(h, "Content-Range", ("bytes */" + std::to_string(size)).c_str());
        auto empty = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new());
        finishHttp(request, empty.get(), 0, 416, asset.mimeType, h);
        return;
    }
    case ByteRange::Kind::Partial: {
        if (!g_seekable_seek(G_SEEKABLE(body), static_cast<goffset>(range.first), G_SEEK_SET, nullptr, nullptr)) {
            finishNotFound(request, asset.mimeType);
            return;
        }
        auto limited = GObjectPtr<GInputStream>::adopt(newLimitedInputStream(body, range.length()));
        SoupMessageHeaders* h = baseHeaders(asset.mimeType, asset.noSniff);
        soup_message_headers_append(h, "Accept-Ranges", "bytes");
        soup_message_headers_append(h, "Content-Range", ("bytes " + std::to_string(range.first) + "-" +
                                                         std::to_string(range.last) + "/" + std::to_string(size))
                                                            .c_str());
        finishHttp(request, limited.get(), static_cast<gint64>(range.length()), 206, asset.mimeType, h);
        return;
    }
    }
}

}  // namespace ltn
