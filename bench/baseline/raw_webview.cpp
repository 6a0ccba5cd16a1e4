// The floor for the host's web view figures: a plain WebKitGTK program that
// serves a folder through a custom scheme (or loads it from file URLs) and
// answers each script message by evaluating a script, with nothing else.
//
//   raw_webview WWW_DIR PAGE [--file]
//
// The page talks to it through window.webkit.messageHandlers.raw: a string
// "echo:<n>" is answered with `window.rawEcho(<n>)`; "report:<text>" is
// printed on standard output; "quit" ends the program.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Set in main before the application runs. The request path brings its own leading slash, so the
// two are simply joined.
std::string gRoot;

// Answers one request of the custom scheme with a file's content. Both ways out finish the
// request, as the page would otherwise wait for it.
void serve(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::string file = gRoot + (path && *path ? path : "/index.html");
    GFile* f = g_file_new_for_path(file.c_str());
    GError* error = nullptr;
    GFileInputStream* in = g_file_read(f, nullptr, &error);
    if (!in) {
        // The request does not take over the error, so it is freed here.
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        g_object_unref(f);
        return;
    }
    GFileInfo* info = g_file_query_info(f, G_FILE_ATTRIBUTE_STANDARD_SIZE, G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    // The type decides how WebKit treats the content: a page must come as text/html to be
    // rendered, and module scripts need a JavaScript type.
    const char* mime = g_str_has_suffix(file.c_str(), ".html") ? "text/html"
                       : g_str_has_suffix(file.c_str(), ".js") ? "text/javascript"
                                                                : "application/octet-stream";
    webkit_uri_scheme_request_finish(request, G_INPUT_STREAM(in), g_file_info_get_size(info), mime);
    g_object_unref(info);
    // The request keeps its own reference to the stream, which is read after this function has
    // returned.
    g_object_unref(in);
    g_object_unref(f);
}

void onMessage(WebKitUserContentManager*, JSCValue* value, gpointer view) {
    char* text = jsc_value_to_string(value);
    if (g_str_has_prefix(text, "echo:")) {
        // Skips the five characters of "echo:", so "echo:7" runs window.rawEcho(7). The rest is
        // inserted as script source, unquoted, and must be a valid expression.
        std::string script = std::string("window.rawEcho(") + (text + 5) + ")";
        webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.c_str(), -1, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
    } else if (g_str_has_prefix(text, "report:")) {
        std::printf("%s\n", text + 7);
        // Flushed line by line, so that a program reading through a pipe gets each report at once.
        std::fflush(stdout);
    } else if (std::strcmp(text, "quit") == 0) {
        g_application_quit(g_application_get_default());
    }
    g_free(text);
}

// Filled in by main before the application runs and read in activate.
struct Options {
    std::string page;
    bool fileMode = false;
} gOptions;

void activate(GtkApplication* app, gpointer) {
    GtkWidget* window = gtk_application_window_new(app);
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 700);
    WebKitWebContext* context = webkit_web_context_new();
    // The scheme must be known to the context before the page is loaded from it.
    webkit_web_context_register_uri_scheme(context, "app", serve, nullptr, nullptr);
    // Pages of a custom scheme do not count as secure by default, which would keep some web
    // features from them; the CORS entry below lets scripts send cross-origin requests to the
    // scheme.
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(context), "app");
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(ucm, "raw", nullptr);
    WebKitSettings* settings = webkit_settings_new();
    // Matters with --file: by default, a page from a file URL may not read other files by script.
    webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm,
                                              "settings", settings, nullptr));
    // The signal's detail must equal the name registered above. The view goes along as user data,
    // so that onMessage can evaluate its answer there.
    g_signal_connect(ucm, "script-message-received::raw", G_CALLBACK(onMessage), view);
    gtk_window_set_child(GTK_WINDOW(window), view);
    gtk_window_present(GTK_WINDOW(window));
    const std::string uri = gOptions.fileMode ? "file://" + gRoot + "/" + gOptions.page : "app://localhost/" + gOptions.page;
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: raw_webview WWW_DIR PAGE [--file]\n");
        return 2;
    }
    // A file URL needs an absolute path. If the folder cannot be resolved, the argument is used as
    // given, and free accepts the null.
    char* root = realpath(argv[1], nullptr);
    gRoot = root ? root : argv[1];
    free(root);
    gOptions.page = argv[2];
    gOptions.fileMode = argc > 3 && std::strcmp(argv[3], "--file") == 0;
    GtkApplication* app = gtk_application_new("org.lanthorn.rawbench", G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app, "activate", G_CALLBACK(activate), nullptr);
    // GApplication sees only the program name; it would take the folder and page for files to open
    // and reject --file as an unknown option.
    char* args[] = {argv[0], nullptr};
    const int status = g_application_run(G_APPLICATION(app), 1, args);
    g_object_unref(app);
    return status;
}
