// The floor for the in-app browser's figures: a plain WebKitGTK program
// that builds one web view and loads the same loopback page, then evaluates
// a script repeatedly, with nothing else.
//
//   raw_browser BASE_URL N
//
// Prints "open_cold_ms=<first view built and loaded> open_ms=<mean load>
// inject_ms=<mean evaluation round trip> n=N" and quits.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// State shared by the callbacks, which run one after another on the main loop. One start time
// serves loads and evaluations alike, because only one operation is under way at a time.
struct Run {
    std::string base;
    int n = 0;
    int loads = -1;  // -1: the cold load
    int evaluations = 0;
    Clock::time_point start;
    double coldMs = 0, loadMs = 0, evaluateMs = 0;
    WebKitWebView* view = nullptr;
} gRun;

void loadNext();

// Each evaluation starts the next from its completion callback, so round trips never overlap. It
// needs n of at least 1, since the means divide by n and the end is tested by equality.
void evaluateNext() {
    if (gRun.evaluations == gRun.n) {
        std::printf("open_cold_ms=%.2f open_ms=%.3f inject_ms=%.3f n=%d\n", gRun.coldMs, gRun.loadMs / gRun.n,
                    gRun.evaluateMs / gRun.n, gRun.n);
        std::fflush(stdout);
        g_application_quit(g_application_get_default());
        return;
    }
    gRun.start = Clock::now();
    webkit_web_view_evaluate_javascript(
        gRun.view, "1+1", -1, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer) {
            // A failed evaluation gives null and still counts as a round trip.
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
            if (value) g_object_unref(value);
            gRun.evaluateMs += msSince(gRun.start);
            ++gRun.evaluations;
            evaluateNext();
        },
        nullptr);
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    // The signal fires at several stages of a load; only the last one stops the clock. WebKit
    // sends it after a failed load as well.
    if (event != WEBKIT_LOAD_FINISHED) return;
    if (gRun.loads < 0) gRun.coldMs = msSince(gRun.start);
    else gRun.loadMs += msSince(gRun.start);
    // With n = 3, loads goes from -1 through 0, 1 and 2 to 3: one cold load of i=0, then timed
    // loads of i=1 to i=3, then the evaluations.
    ++gRun.loads;
    if (gRun.loads < gRun.n) loadNext();
    else evaluateNext();
}

void loadNext() {
    // The changing number gives each load its own address, so a cached copy of an earlier page
    // does not match.
    const std::string uri = gRun.base + "/page?i=" + std::to_string(gRun.loads + 1);
    gRun.start = Clock::now();
    webkit_web_view_load_uri(gRun.view, uri.c_str());
}

void activate(GtkApplication* app, gpointer) {
    GtkWidget* window = gtk_application_window_new(app);
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 700);
    gtk_window_present(GTK_WINDOW(window));
    // The cold time starts after the window is presented: it covers the web context, the view and
    // the first load, but not the window.
    gRun.start = Clock::now();
    WebKitWebContext* context = webkit_web_context_new();
    // The web context can be set only at construction, hence g_object_new.
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    gRun.view = WEBKIT_WEB_VIEW(view);
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
    gtk_window_set_child(GTK_WINDOW(window), view);
    webkit_web_view_load_uri(gRun.view, (gRun.base + "/page?i=0").c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: raw_browser BASE_URL N\n");
        return 2;
    }
    gRun.base = argv[1];
    gRun.n = std::atoi(argv[2]);
    GtkApplication* app = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app, "activate", G_CALLBACK(activate), nullptr);
    // An argument count of 1 hides BASE_URL and N from GApplication, which would take them for
    // files to open and refuse to start.
    const int status = g_application_run(G_APPLICATION(app), 1, argv);
    g_object_unref(app);
    return status;
}
