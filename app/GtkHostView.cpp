#include "GtkHostView.hpp"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>

#include "platform/AppBundle.hpp"
#include "platform/GObjectPtr.hpp"
#include "platform/Log.hpp"

namespace ltn {

struct GtkHostView::Fade {
    GtkHostView* view;
    double from, to;
    gint64 start = 0;
    double durationUs;
};

GtkHostView::GtkHostView(GtkWindow* window, const AppBundle& bundle)
    : window_(window), bundle_(bundle), overlay_(gtk_overlay_new()) {
    gtk_window_set_child(window_, overlay_);
}

GtkHostView::~GtkHostView() {
    if (fadeTick_ && launchView_) gtk_widget_remove_tick_callback(launchView_, fadeTick_);
    delete fade_;
    if (css_) {
        gtk_style_context_remove_provider_for_display(gtk_widget_get_display(GTK_WIDGET(window_)),
                                                      GTK_STYLE_PROVIDER(css_));
        g_object_unref(css_);
    }
}

LTNRect GtkHostView::bounds() const {
    int w = 0, h = 0;
    gtk_window_get_default_size(window_, &w, &h);
    return {0, 0, static_cast<double>(w), static_cast<double>(h)};
}

void GtkHostView::createLaunchView(const std::optional<std::string>& launchScreenName) {
    launchView_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_add_css_class(launchView_, "ltn-launch-view");
    gtk_widget_set_hexpand(launchView_, TRUE);
    gtk_widget_set_vexpand(launchView_, TRUE);
    if (launchScreenName) {
        if (auto ui = bundle_.pathForResource(*launchScreenName + ".ui")) {
            GtkBuilder* builder = gtk_builder_new();
            GError* error = nullptr;
            if (gtk_builder_add_from_file(builder, ui->c_str(), &error)) {
                if (GObject* screen = gtk_builder_get_object(builder, "launch"); screen && GTK_IS_WIDGET(screen)) {
                    gtk_widget_set_vexpand(GTK_WIDGET(screen), TRUE);
                    gtk_box_append(GTK_BOX(launchView_), GTK_WIDGET(screen));
                }
            } else {
                logf("Launch screen %@ could not be read: %@", ui->string(), error->message);
                g_error_free(error);
            }
            g_object_unref(builder);
        } else if (auto png = bundle_.pathForResource(*launchScreenName + ".png")) {
            GtkWidget* picture = gtk_picture_new_for_filename(png->c_str());
            gtk_picture_set_can_shrink(GTK_PICTURE(picture), TRUE);
            gtk_widget_set_vexpand(picture, TRUE);
            gtk_box_append(GTK_BOX(launchView_), picture);
        }
    }
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), launchView_);
    setLaunchViewOpacity(0);
}

double GtkHostView::launchViewOpacity() const { return launchView_ ? gtk_widget_get_opacity(launchView_) : 0; }

bool GtkHostView::launchViewTakesInput() const { return launchView_ && gtk_widget_get_can_target(launchView_); }
double GtkHostView::webViewOpacity() const { return webView_ ? gtk_widget_get_opacity(webView_) : 0; }
bool GtkHostView::webViewMapped() const { return webView_ && gtk_widget_get_mapped(webView_); }

void GtkHostView::setLaunchViewOpacity(double opacity) {
    if (!launchView_) return;
    gtk_widget_set_opacity(launchView_, opacity);
    // GTK still routes input to a transparent widget: a faded launch view must not.
    gtk_widget_set_can_target(launchView_, opacity > 0);
}

void GtkHostView::animateLaunchViewOpacity(double target, double durationMs) {
    if (!launchView_) return;
    if (fadeTick_) gtk_widget_remove_tick_callback(launchView_, fadeTick_);
    delete fade_;
    fade_ = nullptr;
    fadeTick_ = 0;
    const double from = launchViewOpacity();
    if (from == target) {
        setLaunchViewOpacity(target);
        return;
    }
    fade_ = new Fade{this, from, target, 0, std::max(durationMs, 1.0) * 1000.0};
    // A launch view on its way out already lets input through to the page.
    gtk_widget_set_can_target(launchView_, target > 0);
    fadeTick_ = gtk_widget_add_tick_callback(
        launchView_,
        [](GtkWidget*, GdkFrameClock* clock, gpointer data) -> gboolean {
            auto* fade = static_cast<Fade*>(data);
            const gint64 now = gdk_frame_clock_get_frame_time(clock);
            if (fade->start == 0) fade->start = now;
            const double t = std::min(1.0, static_cast<double>(now - fade->start) / fade->durationUs);
            fade->view->setLaunchViewOpacity(fade->from + (fade->to - fade->from) * t);
            if (t < 1.0) return G_SOURCE_CONTINUE;
            fade->view->fadeTick_ = 0;
            return G_SOURCE_REMOVE;
        },
        fade_, nullptr);
}

void GtkHostView::addWebView(void* webView) {
    webView_ = static_cast<GtkWidget*>(webView);
    gtk_widget_set_hexpand(webView_, TRUE);
    gtk_widget_set_vexpand(webView_, TRUE);
    gtk_overlay_set_child(GTK_OVERLAY(overlay_), webView_);
}

void GtkHostView::removeWebView() {
    if (!webView_) return;
    gtk_overlay_set_child(GTK_OVERLAY(overlay_), nullptr);
    webView_ = nullptr;
}

void GtkHostView::setWebViewHidden(bool hidden) {
    // Stays mapped: an unmapped web view throttles the page it is loading.
    if (webView_) gtk_widget_set_opacity(webView_, hidden ? 0.0 : 1.0);
}

void GtkHostView::setBackgroundColor(const std::string& color) {
    GdkRGBA rgba;
    if (!gdk_rgba_parse(&rgba, color.c_str())) {
        logf("BackgroundColor '%@' is not a colour; using white.", color);
        gdk_rgba_parse(&rgba, "white");
    }
    GCharPtr colorText(gdk_rgba_to_string(&rgba));
    GCharPtr css(g_strdup_printf(".ltn-launch-view { background-color: %s; }", colorText.get()));
    if (!css_) {
        css_ = gtk_css_provider_new();
        gtk_style_context_add_provider_for_display(gtk_widget_get_display(GTK_WIDGET(window_)),
                                                   GTK_STYLE_PROVIDER(css_), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    gtk_css_provider_load_from_data(css_, css.get(), -1);
    if (webView_ && WEBKIT_IS_WEB_VIEW(webView_)) webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(webView_), &rgba);
}

}  // namespace ltn
