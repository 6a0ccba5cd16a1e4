/*
 * Builds a spinner, a title and a Cancel button, and presents them through the host's presenter.
 * Cancel and Escape both end in the presenter's dismissal hook, which makes the one call to
 * `onCancel`. The callback sits in a holder shared by the screen and that hook, so the destructor
 * can silence it even when the hook lives longer than the screen.
 */
#include "ReaderBusyScreen.hpp"

#include <gtk/gtk.h>

#include <utility>

#include "bridge/LTNPluginHost.hpp"
#include "bridge/LTNPresenter.hpp"
#include "platform/GObjectPtr.hpp"
#include "platform/GtkNativeView.hpp"
#include "platform/SignalScope.hpp"

namespace ltn {

namespace {

class GtkReaderBusyScreen : public ReaderBusyScreen {
public:
    GtkReaderBusyScreen(LTNPresenter& presenter, const std::string& title, std::function<void()> onCancel)
        : presenter_(presenter), cancel_(std::make_shared<std::function<void()>>(std::move(onCancel))) {
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
        root_ = GObjectPtr<GtkWidget>::retain(box);
        gtk_widget_set_name(box, "reader-busy");
        gtk_widget_add_css_class(box, "background");
        gtk_widget_set_valign(box, GTK_ALIGN_FILL);
        GtkWidget* inner = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
        gtk_widget_set_vexpand(inner, TRUE);
        gtk_widget_set_valign(inner, GTK_ALIGN_CENTER);
        gtk_widget_set_halign(inner, GTK_ALIGN_CENTER);
        GtkWidget* spinner = gtk_spinner_new();
        gtk_widget_set_size_request(spinner, 32, 32);
        gtk_spinner_start(GTK_SPINNER(spinner));
        gtk_box_append(GTK_BOX(inner), spinner);
        GtkWidget* label = gtk_label_new(("Opening " + title + "…").c_str());
        gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
        gtk_label_set_max_width_chars(GTK_LABEL(label), 40);
        gtk_box_append(GTK_BOX(inner), label);
        GtkWidget* button = gtk_button_new_with_label("Cancel");
        gtk_widget_set_name(button, "reader-busy-cancel");
        gtk_widget_set_tooltip_text(button, "Stop opening the document (Escape)");
        gtk_widget_set_halign(button, GTK_ALIGN_CENTER);
        // The button only dismisses; `onCancel` is reached through `onDismissed`, so there is a
        // single path for giving up.
        signals_.connect(button, "clicked", asCallback(+[](GtkButton*, gpointer data) {
                             auto* self = static_cast<GtkReaderBusyScreen*>(data);
                             self->presenter_.dismiss(nativeView(self->root_.get()));
                         }),
                         this);
        gtk_box_append(GTK_BOX(inner), button);
        gtk_box_append(GTK_BOX(box), inner);

        LTNPresentOptions options;
        options.dismissOnEscape = true;
        // Runs however the screen goes; the destructor empties the call first.
        options.onDismissed = [cancel = cancel_] {
            // The holder is emptied before the call, so `onCancel` runs at most once. The callable
            // lives in a local meanwhile, so it survives even if it destroys this screen.
            if (auto call = std::exchange(*cancel, nullptr)) call();
        };
        presenter_.present(nativeView(box), std::move(options));
    }

    ~GtkReaderBusyScreen() override {
        *cancel_ = nullptr;
        // The holder must already be empty here, or taking the screen away after a successful
        // opening would count as a cancellation.
        presenter_.dismiss(nativeView(root_.get()));
    }

private:
    // Used again in the destructor, so the presenter must outlive this screen.
    LTNPresenter& presenter_;
    std::shared_ptr<std::function<void()>> cancel_;
    GObjectPtr<GtkWidget> root_;
    // The button outlives this object while the screen fades out.
    SignalScope signals_;
};

}  // namespace

std::unique_ptr<ReaderBusyScreen> makeReaderBusyScreen(LTNPluginHost* host, const std::string& title,
                                                       std::function<void()> onCancel) {
    LTNPresenter* presenter = host ? host->presenter() : nullptr;
    // Without a host or presenter nothing is shown and `onCancel` is dropped uncalled; callers
    // must accept null.
    if (!presenter) return nullptr;
    return std::make_unique<GtkReaderBusyScreen>(*presenter, title, std::move(onCancel));
}

}  // namespace ltn
