/*
 * Answers the web view's requests on the engine's own schemes. A request goes first to the
 * reserved byte path, then to the plugins in order, then to the application's files, and last to
 * the built-in page scripts. The byte path moves binary data between the page and the byte store:
 * a POST stores a body and returns its id, and another request with that id reads the bytes back.
 * Each request must be finished once, so every branch either answers and returns or passes it on
 * unanswered. Uploads are read asynchronously and are cancelled when the handler goes.
 */
#include "LTNURLSchemeHandler.hpp"

#include <libsoup/soup.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "AssetRequestResolver.hpp"
#include "BuiltinPageScripts.hpp"
#include "ByteRange.hpp"
#include "LimitedInputStream.hpp"
#include "PrefixedInputStream.hpp"
#include "SpentBytesInputStream.hpp"
#include "WebPlatformRules.hpp"
#include "bridge/LTNByteStore.hpp"
#include "bridge/LTNPlugin.hpp"
#include "bridge/LTNPluginHost.hpp"
#include "bridge/LTNSchemeTask.hpp"
#include "platform/GObjectPtr.hpp"
#include "platform/Log.hpp"

namespace ltn {
namespace fs = std::filesystem;

namespace {

// The WebKit request as plugins see it.
class WebKitSchemeTask : public LTNSchemeTask {
public:
    // Keeps a reference to the request, so a plugin can hold on to the task and answer after its
    // call has returned. A request without a method counts as GET.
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
        // The first answer wins; a WebKit request can be finished only once, so later calls do
        // nothing.
        if (answered_) return;
        answered_ = true;
        // Copies the body, so the caller's buffer may go when this returns. The stream takes its
        // own reference, which is why ours can be dropped at once.
        auto* bytes = g_bytes_new(body.data(), body.size());
        auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
        g_bytes_unref(bytes);
        auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
            webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
        webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
        SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        for (const auto& [name, value] : headers) {
            soup_message_headers_append(h, name.c_str(), value.c_str());
            // The response keeps its content type apart from the headers, so it is set as well.
            // Header names ignore case, hence the comparison.
            if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
                webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
        }
        // The response takes `h` over, so it is not freed here.
        webkit_uri_scheme_response_set_http_headers(response.get(), h);
        webkit_uri_scheme_request_finish_with_response(request_.get(), response.get());
    }
    void fail(const std::string& message) override {
        if (answered_) return;
        answered_ = true;
        // WebKit does not take the error, so it is freed after the call.
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, message.c_str());
        webkit_uri_scheme_request_finish_error(request_.get(), error);
        g_error_free(error);
    }
    bool answered() const override { return answered_; }

private:
    GObjectPtr<WebKitURISchemeRequest> request_;
    std::string url_, method_;
    // Shared by respond() and fail(); startURLSchemeTask also asks for it after a plugin has
    // thrown.
    bool answered_ = false;
};

SoupMessageHeaders* baseHeaders(const std::string& mime, bool noSniff) {
    // The caller owns the result until finishHttp takes it over.
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(h, "Content-Type", mime.c_str());
    soup_message_headers_append(h, "Cache-Control", "no-cache");
    if (noSniff) soup_message_headers_append(h, "X-Content-Type-Options", "nosniff");
    return h;
}

// Takes `headers` over but only borrows `body`: the response holds its own reference, so callers
// may release theirs straight after. `length` must be the number of bytes `body` will give.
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

// An answer with no body; `headers` (taken) default to the plain ones.
void finishStatus(WebKitURISchemeRequest* request, guint status, SoupMessageHeaders* headers = nullptr) {
    auto empty = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new());
    finishHttp(request, empty.get(), 0, status, "text/plain", headers ? headers : baseHeaders("text/plain", true));
}

// An application file's headers; a cross-origin-isolated application's
// pages may share memory with their workers.
SoupMessageHeaders* assetHeaders(const std::string& mime, bool noSniff, bool isolated) {
    SoupMessageHeaders* h = baseHeaders(mime, noSniff);
    // Browsers ask for both headers before they treat a page as isolated, so they are added
    // together.
    if (isolated) {
        soup_message_headers_append(h, "Cross-Origin-Opener-Policy", "same-origin");
        soup_message_headers_append(h, "Cross-Origin-Embedder-Policy", "require-corp");
    }
    return h;
}

bool isJavaScriptMimeType(const std::string& mime) {
    // An exact match: a type with parameters, such as a charset, does not count.
    return mime == "text/javascript" || mime == "application/javascript";
}

// A script file with the cross-origin-isolation statement put first (after
// its directives), read from `file`'s start; nothing when the file cannot
// take it, and then `file` is where it was.
struct MarkedScript {
    GObjectPtr<GInputStream> stream;
    // The file's size plus the inserted statement, for the response's length.
    gint64 size;
};
std::optional<MarkedScript> withIsolationStatement(GInputStream* file, std::uint64_t size) {
    // Bounds what is held in memory: a 100 KiB script has its first 65536 bytes read here, a 10
    // KiB one is read whole.
    constexpr gsize kHead = 64 * 1024;
    std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(size, kHead)), '\0');
    gsize read = 0;
    std::optional<std::size_t> at;
    // A short read means the file no longer has the size measured before, so nothing is inserted.
    // The last argument tells the search whether `head` is the whole file or only its start.
    if (g_input_stream_read_all(file, head.data(), head.size(), &read, nullptr, nullptr) && read == head.size())
        at = scriptStatementInsertionPoint(head, head.size() == size);
    if (!at) {
        // The read moved the file position; without the seek the caller would send the script
        // without its beginning.
        g_seekable_seek(G_SEEKABLE(file), 0, G_SEEK_SET, nullptr, nullptr);
        return std::nullopt;
    }
    head.insert(*at, kCrossOriginIsolatedStatement);
    GBytes* bytes = g_bytes_new(head.data(), head.size());
    // The changed head goes out first and the file follows from where the read stopped, so no part
    // is sent twice. A 100 KiB script continues at byte 65536.
    MarkedScript marked{GObjectPtr<GInputStream>::adopt(newPrefixedInputStream(bytes, file)),
                        static_cast<gint64>(size + std::strlen(kCrossOriginIsolatedStatement))};
    g_bytes_unref(bytes);
    return marked;
}

// Headers of the reserved path's answers: never cached, and readable by a
// page loaded from files, whose requests to the bytes scheme cross origins.
SoupMessageHeaders* byteRoadHeaders(const char* mime, bool fileMode, const std::string& requestOrigin) {
    SoupMessageHeaders* h = baseHeaders(mime, true);
    // Replaced, not appended: baseHeaders already set "no-cache", and both values would be sent
    // otherwise.
    soup_message_headers_replace(h, "Cache-Control", "no-store");
    if (fileMode) soup_message_headers_append(h, "Access-Control-Allow-Origin", requestOrigin.c_str());
    return h;
}

// Reads a request body in blocks (its length is not known ahead) and hands
// it on as one buffer; the handler's cancellable stops it when it goes.
struct BodyReader {
    static constexpr std::size_t kBlock = 4 << 20;
    // These two references keep the request and its stream alive between reads.
    GObjectPtr<WebKitURISchemeRequest> request;
    GObjectPtr<GInputStream> body;
    // Borrowed from the handler, not owned.
    GCancellable* cancellable;
    std::function<void(WebKitURISchemeRequest*, Bytes&&)> done;
    std::vector<Bytes> blocks;
    std::size_t filled = 0;  // of the last block

    // From here the pending read owns the reader; onRead takes it back.
    static void start(std::unique_ptr<BodyReader> reader) { reader.release()->readMore(); }

    void readMore() {
        // A new block is added only when the last one is full. After 1 MiB has come into a 4 MiB
        // block, the next read asks for the other 3 MiB. So all blocks but the last are full, and
        // only that one needs trimming.
        if (blocks.empty() || filled == blocks.back().size()) {
            blocks.emplace_back(kBlock);
            filled = 0;
        }
        // Taken after emplace_back, which may move the vector's elements and would leave an
        // earlier reference dangling.
        Bytes& block = blocks.back();
        g_input_stream_read_async(body.get(), block.data() + filled, block.size() - filled, G_PRIORITY_DEFAULT,
                                  cancellable, &BodyReader::onRead, this);
    }

    static void onRead(GObject* source, GAsyncResult* result, gpointer data) {
        // Owns the reader again, so the error and end branches free it simply by returning.
        std::unique_ptr<BodyReader> r(static_cast<BodyReader*>(data));
        GError* error = nullptr;
        const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
        // Cancelling ends here too. The handler may be gone by then, so this branch uses only what
        // the reader owns and does not call `done`.
        if (n < 0) {
            webkit_uri_scheme_request_finish_error(r->request.get(), error);
            g_error_free(error);
            return;
        }
        if (n > 0) {
            r->filled += static_cast<std::size_t>(n);
            // More may follow: ownership goes back to the next read.
            r.release()->readMore();
            return;
        }
        // Zero bytes mean the end of the body. If it ended exactly on a block's edge, the last
        // block is a new one with nothing in it and shrinks to empty.
        r->blocks.back().resize(r->filled);
        r->done(r->request.get(), joinBlocks(std::move(r->blocks)));
    }
};

}  // namespace

// The isolation preference is read once, so all answers of one handler agree on it.
LTNURLSchemeHandler::LTNURLSchemeHandler(LTNPluginHost& host, LTNEngineOrigin origin)
    : host_(host),
      origin_(std::move(origin)),
      isolated_(crossOriginIsolatedPreference(host.settings())),
      cancellable_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {}
// Pending uploads then end with an error in onRead instead of calling `done`, which uses this
// object.
LTNURLSchemeHandler::~LTNURLSchemeHandler() { g_cancellable_cancel(cancellable_.get()); }

std::string LTNURLSchemeHandler::byteReferenceBase() const {
    // Page files have no server path to reserve, so file mode uses a scheme of its own; otherwise
    // the references lie below the assets URL. In both forms the id follows directly.
    std::string base = origin_.fileMode ? kByteReferenceScheme : origin_.assetsURL;
    base += origin_.fileMode ? "://localhost/" : kByteReferencePath;
    return base;
}

void LTNURLSchemeHandler::startByteReferenceTask(WebKitURISchemeRequest* request) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    // The path is "/" and the id here, so the slash is dropped; anything else gives an empty id.
    serveBytes(request, path && *path == '/' ? std::string_view(path + 1) : std::string_view());
}

void LTNURLSchemeHandler::serveBytes(WebKitURISchemeRequest* request, std::string_view id) {
    // Only the application's own top page holds references; a request from
    // anywhere else (a frame or page of another origin) is refused.
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const char* pageURL = view ? webkit_web_view_get_uri(view) : nullptr;
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* requestOrigin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    const std::string answerOrigin = requestOrigin ? requestOrigin : "null";
    const bool fromOwnPage = pageURL && isOwnOrigin(pageURL, origin_, host_.roots().webRoot);
    const bool ownOrigin = !requestOrigin || (origin_.fileMode ? g_strcmp0(requestOrigin, "null") == 0 ||
                                                                     g_strcmp0(requestOrigin, "file://") == 0
                                                               : g_ascii_strcasecmp(requestOrigin, origin_.assetsURL.c_str()) == 0);
    if (!fromOwnPage || !ownOrigin) {
        finishStatus(request, 403);
        return;
    }
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (g_strcmp0(method, "OPTIONS") == 0) {  // pages loaded from files ask first
        // Passes true whatever the mode, so this answer always names the allowed origin. It comes
        // before the store is asked for the id.
        SoupMessageHeaders* h = byteRoadHeaders("text/plain", true, answerOrigin);
        soup_message_headers_append(h, "Access-Control-Allow-Methods", "GET, POST");
        soup_message_headers_append(h, "Access-Control-Allow-Headers", "Content-Type");
        finishStatus(request, 204, h);
        return;
    }
    if (g_strcmp0(method, "POST") == 0) {
        // Only bodies our page side tags are read: WebKit brings the UI
        // process down when it is asked for a body that holds a Blob.
        const char* type = headers ? soup_message_headers_get_one(headers, "Content-Type") : nullptr;
        // Uploads go to the bare path, because the store gives out the id; a POST that names one
        // gets 405.
        if (!id.empty()) return finishStatus(request, 405);
        // The whole value must match, so a missing type or one with parameters gets 415, and the
        // body is not touched.
        if (g_strcmp0(type, kByteUploadType) != 0) return finishStatus(request, 415);
        receiveUpload(request, answerOrigin);
        return;
    }
    std::shared_ptr<const Bytes> bytes = host_.byteStore().take(id);
    if (!bytes) {
        finishStatus(request, 404);
        return;
    }
    // Read in place, and given back to the system as it is read.
    const auto size = static_cast<gint64>(bytes->size());
    // Moves our reference into the stream and leaves `bytes` null, so the size has to be read
    // before this line.
    auto stream = GObjectPtr<GInputStream>::adopt(newSpentBytesInputStream(std::move(bytes)));
    finishHttp(request, stream.get(), size, 200, "application/octet-stream",
               byteRoadHeaders("application/octet-stream", origin_.fileMode, answerOrigin));
}

void LTNURLSchemeHandler::receiveUpload(WebKitURISchemeRequest* request, const std::string& answerOrigin) {
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    if (!body) {
        // The reader then meets the end at once and stores a buffer of no bytes, so the page gets
        // an id in this case too.
        body = g_memory_input_stream_new();  // an empty body is still bytes
    } else {
        g_object_ref(body);
    }
    auto reader = std::make_unique<BodyReader>();
    reader->request = GObjectPtr<WebKitURISchemeRequest>::retain(request);
    reader->body = GObjectPtr<GInputStream>::adopt(body);
    reader->cancellable = cancellable_.get();
    // The handler outlives every reader it started: it cancels them as it goes.
    reader->done = [this, answerOrigin](WebKitURISchemeRequest* finished, Bytes&& bytes) {
        // The page gets this id back as plain text and can use it to refer to the bytes.
        const std::string id = host_.byteStore().keepArgument(std::move(bytes));
        // The stream gets its own copy and frees it: WebKit may read the answer after `id` is
        // gone.
        auto stream = GObjectPtr<GInputStream>::adopt(
            g_memory_input_stream_new_from_data(g_strdup(id.c_str()), static_cast<gssize>(id.size()), g_free));
        finishHttp(finished, stream.get(), static_cast<gint64>(id.size()), 200, "text/plain",
                   byteRoadHeaders("text/plain", origin_.fileMode, answerOrigin));
    };
    // Returns before the body has been read; the answer is sent from `done` or from the error
    // branch of onRead.
    BodyReader::start(std::move(reader));
}

void LTNURLSchemeHandler::startURLSchemeTask(WebKitURISchemeRequest* request) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    // Tested before the plugins are asked, so none of them can see or take over a byte request.
    if (path && g_str_has_prefix(path, kByteReferencePath)) {
        serveBytes(request, std::string_view(path).substr(std::strlen(kByteReferencePath)));
        return;
    }
    // Shared, so a plugin that takes the request can keep the task beyond this loop.
    auto task = std::make_shared<WebKitSchemeTask>(request);
    for (const auto& plugin : host_.plugins()) {
        try {
            // The first plugin to return true has the request and must answer it; the ones after
            // it are not asked.
            if (plugin->overrideSchemeTask(task)) return;
        } catch (const std::exception& e) {
            logf("ERROR: Plugin '%@' failed on a scheme request: %@", plugin->className(), e.what());
            // The plugin may have answered before it threw, and a second answer is not allowed.
            // Either way the request is settled, so no other plugin or file is tried.
            if (!task->answered()) task->fail(e.what());
            return;
        }
    }
    serveFile(request);
}

bool LTNURLSchemeHandler::serveBuiltinPageScript(WebKitURISchemeRequest* request) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    GBytes* script = path ? builtinPageScript(path) : nullptr;
    // False leaves the request unanswered, and the caller must finish it.
    if (!script) return false;
    const gsize size = g_bytes_get_size(script);
    // The stream holds its own reference to the script, so ours is dropped next.
    auto body = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(script));
    g_bytes_unref(script);
    const std::string mime = g_str_has_suffix(path, ".js") ? "text/javascript" : "text/plain";
    finishHttp(request, body.get(), static_cast<gint64>(size), 200, mime, baseHeaders(mime, true));
    return true;
}

void LTNURLSchemeHandler::serveFile(WebKitURISchemeRequest* request) {
    // A copy, so a webRoot_ set here replaces the web folder for this lookup without changing the
    // host's roots.
    LTNHostRoots roots = host_.roots();
    if (webRoot_) roots.webRoot = *webRoot_;
    const AssetResolution asset = resolveAssetRequest(webkit_uri_scheme_request_get_uri(request), origin_.scheme, roots);
    if (!asset.found) {
        // Built-in scripts come only after the file lookup, so an application's own file at the
        // same path wins.
        if (serveBuiltinPageScript(request)) return;
        finishNotFound(request, asset.mimeType);
        return;
    }
    auto file = GObjectPtr<GFile>::adopt(g_file_new_for_path(asset.file.c_str()));
    GError* error = nullptr;
    auto stream = GObjectPtr<GFileInputStream>::adopt(g_file_read(file.get(), nullptr, &error));
    std::error_code ec;
    const std::uint64_t size = fs::file_size(asset.file, ec);
    // Opening and measuring are separate steps and either can fail; `error` is set only when
    // opening did.
    if (!stream || ec) {
        if (error) g_error_free(error);
        finishNotFound(request, asset.mimeType);
        return;
    }
    SoupMessageHeaders* requestHeaders = webkit_uri_scheme_request_get_http_headers(request);
    const char* rangeHeader = requestHeaders ? soup_message_headers_get_one(requestHeaders, "Range") : nullptr;
    const ByteRange range =
        parseByteRange(rangeHeader ? std::optional<std::string_view>(rangeHeader) : std::nullopt, size);
    // Only a cast: `stream` still owns the file, and it must live until the answer has been handed
    // over.
    GInputStream* body = G_INPUT_STREAM(stream.get());

    switch (range.kind) {
    case ByteRange::Kind::Whole:
        if (asset.isMedia) {
            // Whole media files go out through WebKit's plain call, with just a length and a type.
            webkit_uri_scheme_request_finish(request, body, static_cast<gint64>(size), asset.mimeType.c_str());
            return;
        }
        if (isolated_ && isJavaScriptMimeType(asset.mimeType)) {
            // When the statement cannot be put in, the file is back at its start and goes out
            // unchanged below.
            if (auto marked = withIsolationStatement(body, size)) {
                finishHttp(request, marked->stream.get(), marked->size, 200, asset.mimeType,
                           assetHeaders(asset.mimeType, asset.noSniff, isolated_));
                return;
            }
        }
        finishHttp(request, body, static_cast<gint64>(size), 200, asset.mimeType,
                   assetHeaders(asset.mimeType, asset.noSniff, isolated_));
        return;
    case ByteRange::Kind::Unsatisfiable: {
        SoupMessageHeaders* h = assetHeaders(asset.mimeType, asset.noSniff, isolated_);
        soup_message_headers_append(h, "Content-Range", ("bytes */" + std::to_string(size)).c_str());
        auto empty = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new());
        finishHttp(request, empty.get(), 0, 416, asset.mimeType, h);
        return;
    }
    case ByteRange::Kind::Partial: {
        // The seek sets where the part begins and the limited stream where it ends. If the seek
        // fails, the answer is 404, since the bytes would not be those the headers name.
        if (!g_seekable_seek(G_SEEKABLE(body), static_cast<goffset>(range.first), G_SEEK_SET, nullptr, nullptr)) {
            finishNotFound(request, asset.mimeType);
            return;
        }
        auto limited = GObjectPtr<GInputStream>::adopt(newLimitedInputStream(body, range.length()));
        SoupMessageHeaders* h = assetHeaders(asset.mimeType, asset.noSniff, isolated_);
        soup_message_headers_append(h, "Accept-Ranges", "bytes");
        // Both ends are inclusive: the first 100 bytes of a 1000-byte file are "bytes 0-99/1000".
        soup_message_headers_append(h, "Content-Range", ("bytes " + std::to_string(range.first) + "-" +
                                                         std::to_string(range.last) + "/" + std::to_string(size))
                                                            .c_str());
        finishHttp(request, limited.get(), static_cast<gint64>(range.length()), 206, asset.mimeType, h);
        return;
    }
    }
}

}  // namespace ltn
