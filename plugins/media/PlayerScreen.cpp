/*
 * Builds the player window's contents as a GtkOverlay and keeps them in step with playback. From
 * the bottom up it stacks a painted backdrop, the background image for audio, the video picture
 * and the control bar. Button clicks and keys go out through the PlayerControls callbacks, and the
 * owner pushes frames, times, title and play state back in; the screen itself never touches the
 * pipeline. The widgets may live longer than the screen, so the destructor cuts the links that
 * point back to it.
 */
#include "PlayerScreen.hpp"

#include <gtk/gtk.h>

#include <cmath>

#include "platform/GObjectPtr.hpp"
#include "platform/GtkNativeView.hpp"
#include "platform/Log.hpp"
#include "platform/SignalScope.hpp"

namespace ltn {
namespace {

std::string clockText(double seconds) {
    // Unknown times come as negative numbers, and converting a non-finite double to an integer is
    // undefined, so both are caught before the cast.
    if (seconds < 0 || !std::isfinite(seconds)) return "--:--";
    const long total = static_cast<long>(seconds);
    char text[32];
    // Fractions are cut off: 3725.9 becomes 3725 and reads "1:02:05", while 75.9 reads "01:15".
    if (total >= 3600) std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else std::snprintf(text, sizeof text, "%02ld:%02ld", total / 60, total % 60);
    return text;
}

}  // namespace

struct PlayerScreen::Widgets {
    // The only widget held by a reference; the plain pointers below stay valid because their
    // widgets hang in its tree.
    GObjectPtr<GtkWidget> root;  // GtkOverlay
    GtkWidget* backdrop = nullptr;
    GtkWidget* image = nullptr;
    GtkWidget* video = nullptr;
    GtkWidget* bar = nullptr;
    GtkWidget* playButton = nullptr;
    GtkWidget* time = nullptr;
    GtkWidget* title = nullptr;
    // The window whose title shows the media's, and the title it had.
    GtkWindow* window = nullptr;
    // Means something only while window is set; saved at the first title and put back by the
    // destructor.
    std::string windowTitle;
    SignalScope signals;  // handlers that point at the screen
};

PlayerScreen::PlayerScreen(MediaKind kind, const PlayOptions& options, PlayerControls controls)
    : widgets_(std::make_unique<Widgets>()), controls_(std::move(controls)), background_(options.background) {
    Widgets& w = *widgets_;
    GtkWidget* overlay = gtk_overlay_new();
    w.root = GObjectPtr<GtkWidget>::retain(overlay);
    gtk_widget_add_css_class(overlay, "ltn-media-player");
    gtk_widget_set_focusable(overlay, TRUE);
    gtk_widget_set_hexpand(overlay, TRUE);
    gtk_widget_set_vexpand(overlay, TRUE);

    // The overlay colour (audio), black behind video.
    w.backdrop = gtk_drawing_area_new();
    // The draw function gets the address of the background_ member, not of the caller's options,
    // because it is called again at each redraw, long after the constructor has returned.
    gtk_drawing_area_set_draw_func(
        GTK_DRAWING_AREA(w.backdrop),
        [](GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer data) {
            const MediaColor& c = *static_cast<const MediaColor*>(data);
            cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
            cairo_rectangle(cr, 0, 0, width, height);
            cairo_fill(cr);
        },
        &background_, nullptr);
    // Drawing starts later than this, so the change still counts; a "bgColor" given for video has
    // no effect here.
    if (kind == MediaKind::Video) background_ = MediaColor{0, 0, 0, 1};
    gtk_overlay_set_child(GTK_OVERLAY(overlay), w.backdrop);

    // For video the image pointer stays null, which the two background image methods test for.
    if (kind == MediaKind::Audio) {
        w.image = gtk_picture_new();
        // With a 400x200 image on an 800x800 screen, Stretch gives 800x800, Fit 800x400,
        // AspectStretch 1600x800 with the sides cut off, and Center leaves 400x200.
        switch (options.imageScale) {
        case ImageScale::Stretch: gtk_picture_set_content_fit(GTK_PICTURE(w.image), GTK_CONTENT_FIT_FILL); break;
        case ImageScale::Fit: gtk_picture_set_content_fit(GTK_PICTURE(w.image), GTK_CONTENT_FIT_CONTAIN); break;
        case ImageScale::AspectStretch: gtk_picture_set_content_fit(GTK_PICTURE(w.image), GTK_CONTENT_FIT_COVER); break;
        case ImageScale::Center:
            gtk_picture_set_can_shrink(GTK_PICTURE(w.image), FALSE);
            gtk_widget_set_halign(w.image, GTK_ALIGN_CENTER);
            gtk_widget_set_valign(w.image, GTK_ALIGN_CENTER);
            break;
        }
        // Lets pointer events pass through the image to what lies beneath it.
        gtk_widget_set_can_target(w.image, FALSE);
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay), w.image);
    }
    // Made for audio as well; with no frame set it paints nothing, so the layers below show
    // through.
    w.video = gtk_picture_new();
    gtk_picture_set_content_fit(GTK_PICTURE(w.video), GTK_CONTENT_FIT_CONTAIN);
    gtk_widget_set_can_target(w.video, FALSE);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), w.video);

    w.bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_add_css_class(w.bar, "osd");
    gtk_widget_add_css_class(w.bar, "toolbar");
    gtk_widget_set_valign(w.bar, GTK_ALIGN_END);
    gtk_widget_set_margin_start(w.bar, 12);
    gtk_widget_set_margin_end(w.bar, 12);
    gtk_widget_set_margin_bottom(w.bar, 12);
    w.playButton = gtk_button_new_from_icon_name("media-playback-pause-symbolic");
    gtk_widget_set_tooltip_text(w.playButton, "Play or pause (Space)");
    // The swapped flag passes the screen as the first argument, which is why the handler takes it
    // in place of the button.
    w.signals.connect(w.playButton, "clicked", asCallback(+[](PlayerScreen* self) {
                          if (self->controls_.togglePlay) self->controls_.togglePlay();
                      }),
                      this, G_CONNECT_SWAPPED);
    w.time = gtk_label_new("--:-- / --:--");
    gtk_widget_add_css_class(w.time, "numeric");
    w.title = gtk_label_new("");
    gtk_label_set_ellipsize(GTK_LABEL(w.title), PANGO_ELLIPSIZE_END);
    // Takes up the spare width, which pushes the close button to the far end.
    gtk_widget_set_hexpand(w.title, TRUE);
    GtkWidget* close = gtk_button_new_from_icon_name("window-close-symbolic");
    gtk_widget_set_tooltip_text(close, "Close (Escape)");
    w.signals.connect(close, "clicked", asCallback(+[](PlayerScreen* self) {
                          if (self->controls_.close) self->controls_.close();
                      }),
                      this, G_CONNECT_SWAPPED);
    gtk_box_append(GTK_BOX(w.bar), w.playButton);
    gtk_box_append(GTK_BOX(w.bar), w.time);
    gtk_box_append(GTK_BOX(w.bar), w.title);
    gtk_box_append(GTK_BOX(w.bar), close);
    // Only hides the bar: the keys go on working, and the labels are still there for setTimes and
    // setTitle.
    gtk_widget_set_visible(w.bar, options.controls);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), w.bar);

    GtkEventController* keys = gtk_event_controller_key_new();
    w.signals.connect(keys, "key-pressed",
                      G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer self) {
                          // Combinations with Control or Alt are left to other handlers, so Ctrl+F
                          // does not switch to full screen.
                          if (state & (GDK_CONTROL_MASK | GDK_ALT_MASK)) return FALSE;
                          return static_cast<PlayerScreen*>(self)->pressKey(keyval) ? TRUE : FALSE;
                      }),
                      this);
    // The overlay takes ownership of the controller here.
    gtk_widget_add_controller(overlay, keys);
    // Key presses reach the controller only while the focus is in the overlay, so it is grabbed
    // each time the overlay is mapped. The handler uses just the widget and can stay connected
    // after the screen is gone.
    g_signal_connect(overlay, "map", G_CALLBACK(+[](GtkWidget* widget, gpointer) { gtk_widget_grab_focus(widget); }),
                     nullptr);
}

PlayerScreen::~PlayerScreen() {
    // Signal handlers point at this object; the widget may outlive it while
    // the presenter fades it out.
    if (widgets_ && widgets_->root) {
        widgets_->signals.disconnectAll();
        // The draw function reads background_, which dies with this object, so a redraw during the
        // fade must not call it.
        gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(widgets_->backdrop), nullptr, nullptr, nullptr);
    }
    // Null when no title was ever put on a window, or when the window went first and the weak
    // pointer cleared it.
    if (widgets_ && widgets_->window) {
        gtk_window_set_title(widgets_->window, widgets_->windowTitle.c_str());
        // GObject would otherwise write null into the freed Widgets when the window is destroyed
        // later.
        g_object_remove_weak_pointer(G_OBJECT(widgets_->window), reinterpret_cast<gpointer*>(&widgets_->window));
    }
}

NativeView* PlayerScreen::view() const { return nativeView(widgets_->root.get()); }

void PlayerScreen::showFrame(const VideoFrame& frame) {
    if (!frame.pixels || frame.width <= 0 || frame.height <= 0) return;
    // The texture keeps a reference to the pixel bytes, so the decoded buffer stays mapped until
    // the picture drops this frame for a newer one.
    GObjectPtr<GdkTexture> texture = GObjectPtr<GdkTexture>::adopt(
        gdk_memory_texture_new(frame.width, frame.height, GDK_MEMORY_B8G8R8A8_PREMULTIPLIED, frame.pixels.get(),
                               static_cast<gsize>(frame.stride)));
    gtk_picture_set_paintable(GTK_PICTURE(widgets_->video), GDK_PAINTABLE(texture.get()));
    ++framesShown_;
}

bool PlayerScreen::hasBackgroundImage() const {
    // True only once an image has been decoded and set, not as soon as bytes were asked for.
    return widgets_->image && gtk_picture_get_paintable(GTK_PICTURE(widgets_->image));
}

void PlayerScreen::setBackgroundImage(GBytes* bytes) {
    if (!widgets_->image || !bytes) return;
    GError* raw = nullptr;
    GObjectPtr<GdkTexture> texture = GObjectPtr<GdkTexture>::adopt(gdk_texture_new_from_bytes(bytes, &raw));
    GErrorPtr error(raw);
    // A failed decode leaves an earlier image in place.
    if (!texture) {
        logf("Background image could not be decoded: %@", error ? error->message : "unknown format");
        return;
    }
    gtk_picture_set_paintable(GTK_PICTURE(widgets_->image), GDK_PAINTABLE(texture.get()));
}

void PlayerScreen::setPlaying(bool playing) {
    // The icon shows what a click will do, not the present state: pause while playing, start while
    // paused.
    gtk_button_set_icon_name(GTK_BUTTON(widgets_->playButton),
                             playing ? "media-playback-pause-symbolic" : "media-playback-start-symbolic");
}

void PlayerScreen::setTimes(double position, double duration) {
    // Either half can be unknown: a position of 75 with a duration of -1 reads "01:15 / --:--".
    gtk_label_set_text(GTK_LABEL(widgets_->time), (clockText(position) + " / " + clockText(duration)).c_str());
}

void PlayerScreen::setTitle(const std::string& title) {
    gtk_label_set_text(GTK_LABEL(widgets_->title), title.c_str());
    GtkRoot* root = gtk_widget_get_root(widgets_->root.get());
    // Before the screen sits in a window, only the label in the bar changes.
    if (!GTK_IS_WINDOW(root)) return;
    // Runs for the first title only; a later one would save the previous media title as if it were
    // the window's own.
    if (!widgets_->window) {
        widgets_->window = GTK_WINDOW(root);
        // The pointer is not an owning one, so GObject sets it to null if the window is destroyed
        // before the screen.
        g_object_add_weak_pointer(G_OBJECT(widgets_->window), reinterpret_cast<gpointer*>(&widgets_->window));
        const char* current = gtk_window_get_title(widgets_->window);
        widgets_->windowTitle = current ? current : "";
    }
    gtk_window_set_title(widgets_->window, title.c_str());
}

void PlayerScreen::focus() { gtk_widget_grab_focus(widgets_->root.get()); }

// Returning true tells GTK the key is used up, even when the matching control is unset; false lets
// it travel on to other handlers.
bool PlayerScreen::pressKey(unsigned keyval) {
    switch (keyval) {
    case GDK_KEY_space:
    case GDK_KEY_KP_Space:
    case GDK_KEY_AudioPlay:
        if (controls_.togglePlay) controls_.togglePlay();
        return true;
    case GDK_KEY_Left:
        if (controls_.seekBy) controls_.seekBy(-kSeekStepSeconds);
        return true;
    case GDK_KEY_Right:
        if (controls_.seekBy) controls_.seekBy(kSeekStepSeconds);
        return true;
    case GDK_KEY_f:
    case GDK_KEY_F11: {
        GtkRoot* root = gtk_widget_get_root(widgets_->root.get());
        // Without a window there is nothing to fill, so the key counts as not handled.
        if (!GTK_IS_WINDOW(root)) return false;
        GtkWindow* window = GTK_WINDOW(root);
        if (gtk_window_is_fullscreen(window)) gtk_window_unfullscreen(window);
        else gtk_window_fullscreen(window);
        return true;
    }
    default:
        return false;
    }
}

}  // namespace ltn
