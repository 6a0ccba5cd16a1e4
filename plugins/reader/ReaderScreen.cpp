// The document screen: pages of the current screen drawn through one page
// transform, a toolbar and a page bar that fade in and out, tap zones, zoom,
// and the keys and wheel a desktop user expects.
#include <gtk/gtk.h>
#include <poppler.h>

#include <cmath>
#include <map>

#include "LinkPolicy.hpp"
#include "NavigationScreen.hpp"
#include "ReaderController.hpp"
#include "ReaderIcons.hpp"
#include "ReaderLinks.hpp"
#include "ReaderOptions.hpp"
#include "ReaderOutline.hpp"
#include "ReaderPagingModel.hpp"
#include "ReaderPrint.hpp"
#include "ReaderTapZones.hpp"
#include "SignalScope.hpp"
#include "ThumbnailService.hpp"
#include "bridge/LTNMailComposer.hpp"
#include "bridge/LTNPluginHost.hpp"
#include "bridge/LTNPresenter.hpp"
#include "platform/GObjectPtr.hpp"
#include "platform/GtkNativeView.hpp"
#include "platform/Log.hpp"
#include "platform/MainLoop.hpp"
#include "platform/SystemOpener.hpp"

namespace ltn {

namespace {

constexpr std::uint64_t kMailSizeLimit = 15728640;
constexpr double kMinZoom = 1, kMaxZoom = 8, kZoomStep = 1.25;
constexpr int kPageBarThumbWidth = 22, kPageBarThumbHeight = 28;
constexpr double kPageMargin = 8;

struct Box {
    double x, y, w, h;
};

class ReaderScreen : public ReaderController {
public:
    explicit ReaderScreen(ReaderSetup setup);
    ~ReaderScreen() override;
    void closeDocument() override;
    void saveState() override;
    void releaseMemory() override {
        bitmaps_->emptyMemoryCache();
        barThumbs_.clear();
    }
    bool present();

private:
    // building
    void buildToolbar();
    void buildPageBar();
    GtkWidget* addButton(GtkWidget* box, const char* label, const char* tooltip, GCallback onClicked);
    GtkWidget* addIconButton(GtkWidget* box, const ReaderIcon& icon, const char* tooltip, GCallback onClicked);

    // paging
    void showPage(int page);
    void nextScreen() { showPage(paging_.pageAfter(currentPage_)); }
    void previousScreen() { showPage(paging_.pageBefore(currentPage_)); }
    void setMode(ReaderViewMode mode);
    void setZoom(double zoom, double focusX, double focusY);
    void panBy(double dx, double dy);
    void updateChrome();
    void toggleBars();

    // geometry, shared by drawing and taps
    std::vector<int> pagesOnScreen() const;
    Box boxOf(int page) const;
    PageTransform transformOf(int page) const;
    PageSize sizeOf(int page);
    const std::vector<LinkArea>& linksOf(int page);

    void draw(cairo_t* cr, int width, int height);
    void drawPageBar(cairo_t* cr, int width, int height);
    void requestBitmaps();
    void requestDetail(double scaleFactor);
    void singleTap(double x, double y);
    void openLink(const LinkTarget& target);
    bool keyPressed(guint keyval, GdkModifierType state);

    void showNavigation();
    void print();
    void openWith();
    void email();

    static void onDraw(GtkDrawingArea*, cairo_t* cr, int w, int h, gpointer self) {
        static_cast<ReaderScreen*>(self)->draw(cr, w, h);
    }
    static void onDrawPageBar(GtkDrawingArea*, cairo_t* cr, int w, int h, gpointer self) {
        static_cast<ReaderScreen*>(self)->drawPageBar(cr, w, h);
    }

    ReaderSetup setup_;
    ReaderDocument& document_;
    std::shared_ptr<ThumbnailService> bitmaps_;
    ReaderPagingModel paging_;
    LinkPolicy linkPolicy_;
    int currentPage_ = 1;
    double zoom_ = 1, panX_ = 0, panY_ = 0;
    double scrollAccumulator_ = 0;
    bool closed_ = false;
    bool barsShown_ = true;
    guint singleTapTimer_ = 0;
    double pressX_ = 0, pressY_ = 0;
    double dragStartPanX_ = 0, dragStartPanY_ = 0;

    GObjectPtr<GtkWidget> root_;
    GtkWidget* area_ = nullptr;
    GtkWidget* toolbar_ = nullptr;
    GtkWidget* pageBarRevealer_ = nullptr;
    GtkWidget* pageBar_ = nullptr;
    GtkWidget* pageLabel_ = nullptr;
    GtkWidget* bookmarkButton_ = nullptr;
    bool bookmarkShown_ = false, bookmarkKnown_ = false;
    GtkWidget* printButton_ = nullptr;
    bool firstPaintLogged_ = false;
    GtkWidget* modeButtons_[3] = {};
    GtkWidget* openWithButton_ = nullptr;
    GtkCssProvider* css_ = nullptr;
    SignalScope signals_;

    std::map<int, PageSize> sizes_;
    std::map<int, std::vector<LinkArea>> links_;
    std::map<int, std::pair<SharedSurface, double>> images_;  // page → bitmap, its pixels per point
    std::map<int, SharedSurface> barThumbs_;
    // The visible part of a page zoomed beyond what one page bitmap holds.
    struct Detail {
        int page = 0;
        double scale = 0;
        int x = 0, y = 0;
        SharedSurface surface;
    };
    Detail detail_;
    std::shared_ptr<LTNMailComposer> mailer_;
    std::unique_ptr<NavigationScreen> navigation_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

const char* kCss = R"(
.ltn-reader { background-color: #3a3a3a; }
.ltn-reader-bar { background-color: rgba(245, 245, 245, 0.94); padding: 4px 8px; }
.ltn-reader-page-label { background-color: rgba(0, 0, 0, 0.4); color: white; border-radius: 6px; padding: 2px 8px; }
)";

ReaderScreen::ReaderScreen(ReaderSetup setup)
    : setup_(std::move(setup)),
      document_(*setup_.document),
      bitmaps_(std::make_shared<ThumbnailService>(document_.source(),
                                                  ThumbnailFiles(document_.folders().thumbnails, document_.guid()))),
      paging_(document_.pageCount(), ReaderViewMode::Single),
      currentPage_(document_.pageNumber()) {
    if (setup_.host) mailer_ = mailComposerOf(*setup_.host);

    GtkWidget* overlay = gtk_overlay_new();
    root_ = GObjectPtr<GtkWidget>::retain(overlay);
    gtk_widget_add_css_class(overlay, "ltn-reader");
    gtk_widget_set_focusable(overlay, TRUE);
    gtk_widget_set_name(overlay, "ltn-reader");
    css_ = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css_, kCss, -1);
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css_),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    area_ = gtk_drawing_area_new();
    gtk_widget_set_hexpand(area_, TRUE);
    gtk_widget_set_vexpand(area_, TRUE);
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area_), &ReaderScreen::onDraw, this, nullptr);
    gtk_overlay_set_child(GTK_OVERLAY(overlay), area_);
    signals_.connect(area_, "resize", asCallback(+[](GtkDrawingArea*, int, int, gpointer self) {
                         static_cast<ReaderScreen*>(self)->requestBitmaps();
                     }),
                     this);

    // Taps: a single tap waits out the double-click time so a double tap can claim it.
    GtkGesture* click = gtk_gesture_click_new();
    gtk_widget_add_controller(area_, GTK_EVENT_CONTROLLER(click));
    signals_.connect(click, "pressed", asCallback(+[](GtkGestureClick*, int n, double x, double y, gpointer data) {
                         auto* self = static_cast<ReaderScreen*>(data);
                         if (self->singleTapTimer_) {
                             g_source_remove(self->singleTapTimer_);
                             self->singleTapTimer_ = 0;
                         }
                         self->pressX_ = x;
                         self->pressY_ = y;
                         if (n == 2) self->setZoom(self->zoom_ > kMinZoom ? kMinZoom : 2, x, y);
                     }),
                     this);
    signals_.connect(click, "released", asCallback(+[](GtkGestureClick*, int n, double x, double y, gpointer data) {
                         auto* self = static_cast<ReaderScreen*>(data);
                         if (n != 1 || std::hypot(x - self->pressX_, y - self->pressY_) > 8) return;
                         int doubleClickMs = 400;
                         g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &doubleClickMs, nullptr);
                         self->singleTapTimer_ = g_timeout_add(
                             doubleClickMs, +[](gpointer d) -> gboolean {
                                 auto* s = static_cast<ReaderScreen*>(d);
                                 s->singleTapTimer_ = 0;
                                 s->singleTap(s->pressX_, s->pressY_);
                                 return G_SOURCE_REMOVE;
                             },
                             data);
                     }),
                     this);

    // Dragging pans a zoomed page and swipes between screens otherwise.
    GtkGesture* drag = gtk_gesture_drag_new();
    gtk_widget_add_controller(area_, GTK_EVENT_CONTROLLER(drag));
    signals_.connect(drag, "drag-begin", asCallback(+[](GtkGestureDrag*, double, double, gpointer data) {
                         auto* self = static_cast<ReaderScreen*>(data);
                         self->dragStartPanX_ = self->panX_;
                         self->dragStartPanY_ = self->panY_;
                     }),
                     this);
    signals_.connect(drag, "drag-update", asCallback(+[](GtkGestureDrag*, double dx, double dy, gpointer data) {
                         auto* self = static_cast<ReaderScreen*>(data);
                         if (self->zoom_ <= kMinZoom) return;
                         self->panX_ = self->dragStartPanX_;
                         self->panY_ = self->dragStartPanY_;
                         self->panBy(-dx, -dy);
                     }),
                     this);
    signals_.connect(drag, "drag-end", asCallback(+[](GtkGestureDrag*, double dx, double dy, gpointer data) {
                         auto* self = static_cast<ReaderScreen*>(data);
                         if (self->zoom_ > kMinZoom || std::fabs(dx) < 80 || std::fabs(dx) < std::fabs(dy)) return;
                         if (dx < 0) self->nextScreen();
                         else self->previousScreen();
                     }),
                     this);

    GtkEventController* scroll = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES);
    gtk_widget_add_controller(area_, scroll);
    signals_.connect(scroll, "scroll", asCallback(+[](GtkEventControllerScroll* c, double dx, double dy, gpointer data) -> gboolean {
                         auto* self = static_cast<ReaderScreen*>(data);
                         const GdkModifierType mods = gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(c));
                         if (mods & GDK_CONTROL_MASK) {
                             const double w = gtk_widget_get_width(self->area_), h = gtk_widget_get_height(self->area_);
                             self->setZoom(self->zoom_ * (dy < 0 ? kZoomStep : 1 / kZoomStep), w / 2, h / 2);
                             return TRUE;
                         }
                         if (self->zoom_ > kMinZoom) {
                             self->panBy(dx * 40, dy * 40);
                             return TRUE;
                         }
                         self->scrollAccumulator_ += std::fabs(dy) >= std::fabs(dx) ? dy : dx;
                         if (self->scrollAccumulator_ >= 1) self->nextScreen();
                         else if (self->scrollAccumulator_ <= -1) self->previousScreen();
                         if (std::fabs(self->scrollAccumulator_) >= 1) self->scrollAccumulator_ = 0;
                         return TRUE;
                     }),
                     this);

    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    gtk_widget_add_controller(overlay, keys);
    signals_.connect(keys, "key-pressed",
                     asCallback(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer data) -> gboolean {
                         return static_cast<ReaderScreen*>(data)->keyPressed(keyval, state);
                     }),
                     this);

    // A window moved to a screen of another scale gets pages drawn for it.
    signals_.connect(area_, "notify::scale-factor", asCallback(+[](GtkWidget*, GParamSpec*, gpointer self) {
                         static_cast<ReaderScreen*>(self)->requestBitmaps();
                     }),
                     this);
    // Keys reach the screen once it shows, whatever had the focus before.
    signals_.connect(overlay, "map", asCallback(+[](GtkWidget* w, gpointer) { gtk_widget_grab_focus(w); }), nullptr);

    buildToolbar();
    buildPageBar();
    logf("[pdfviewer] options: %@", setup_.options.dump());
}

ReaderScreen::~ReaderScreen() {
    *alive_ = false;
    if (singleTapTimer_) g_source_remove(singleTapTimer_);
    signals_.disconnectAll();
    if (area_) gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area_), nullptr, nullptr, nullptr);
    if (pageBar_) gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(pageBar_), nullptr, nullptr, nullptr);
    navigation_.reset();
    if (css_) {
        gtk_style_context_remove_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css_));
        g_object_unref(css_);
    }
}

GtkWidget* ReaderScreen::addButton(GtkWidget* box, const char* label, const char* tooltip, GCallback onClicked) {
    GtkWidget* button = label ? gtk_button_new_with_label(label) : gtk_button_new();
    gtk_widget_set_tooltip_text(button, tooltip);
    gtk_widget_set_focus_on_click(button, FALSE);
    gtk_box_append(GTK_BOX(box), button);
    signals_.connect(button, "clicked", onClicked, this);
    return button;
}

GtkWidget* ReaderScreen::addIconButton(GtkWidget* box, const ReaderIcon& icon, const char* tooltip, GCallback onClicked) {
    GtkWidget* button = addButton(box, nullptr, tooltip, onClicked);
    setButtonIcon(GTK_BUTTON(button), icon);
    gtk_widget_add_css_class(button, "flat");
    return button;
}

void ReaderScreen::buildToolbar() {
    const Value& o = setup_.options;
    const std::string closeLabel = optionText(o, "documentView", "closeLabel").value_or("Done");
    const bool bookmarks = optionIsTrue(o, "bookmarks", "enabled"), email = optionIsTrue(o, "email", "enabled"),
               print = optionIsTrue(o, "print", "enabled"), openWith = optionIsTrue(o, "openWith", "enabled");
    logf("[pdfviewer] toolbar-options: %@", o.dump());
    logf("[pdfviewer] toolbar-options close label: %@", closeLabel);
    logf("[pdfviewer] toolbar-options bookmarks: %d", bookmarks);
    logf("[pdfviewer] toolbar-options email: %d", email);
    logf("[pdfviewer] toolbar-options print: %d", print);
    logf("[pdfviewer] toolbar-options open with: %d", openWith);

    // Icon buttons beside the text-labelled close button: the whole bar fits
    // a 400-pixel window, the title taking what is left.
    useReaderIcons(gdk_display_get_default());
    GtkWidget* bar = gtk_center_box_new();
    gtk_widget_add_css_class(bar, "ltn-reader-bar");
    GtkWidget* start = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    GtkWidget* end = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
    gtk_center_box_set_start_widget(GTK_CENTER_BOX(bar), start);
    gtk_center_box_set_end_widget(GTK_CENTER_BOX(bar), end);

    GtkWidget* close = addButton(start, closeLabel.c_str(), "Close (Escape)", asCallback(+[](GtkButton*, gpointer d) {
        static_cast<ReaderScreen*>(d)->closeDocument();
    }));
    gtk_widget_set_name(close, "reader-close");
    const bool severalPages = document_.pageCount() >= 2;
    if (severalPages) {
        GtkWidget* nav = addIconButton(start, kIconOutline, "Thumbnails, bookmarks and outline (Ctrl+G)", asCallback(+[](GtkButton*, gpointer d) {
            static_cast<ReaderScreen*>(d)->showNavigation();
        }));
        gtk_widget_set_name(nav, "reader-navigation");
    }

    // The title: always shown, a desktop window is wide enough.
    const std::string title = optionText(o, "title").value_or(document_.filePath().stem().string());
    logf("[pdfviewer] toolbar-options title label: %@", title);
    GtkWidget* label = gtk_label_new(title.c_str());
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    gtk_widget_set_margin_start(label, 6);
    gtk_widget_set_margin_end(label, 6);
    gtk_center_box_set_center_widget(GTK_CENTER_BOX(bar), label);

    if (severalPages) {
        GtkWidget* modes = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_widget_add_css_class(modes, "linked");
        const ReaderIcon* icons[] = {&kIconSinglePage, &kIconDoublePage, &kIconCoverPage};
        const char* tips[] = {"One page (Ctrl+1)", "Two pages (Ctrl+2)", "Cover, then two pages (Ctrl+3)"};
        const char* names[] = {"reader-mode-single", "reader-mode-double", "reader-mode-cover"};
        for (int i = 0; i < 3; ++i) {
            modeButtons_[i] = gtk_toggle_button_new();
            setButtonIcon(GTK_BUTTON(modeButtons_[i]), *icons[i]);
            gtk_widget_set_name(modeButtons_[i], names[i]);
            gtk_widget_set_tooltip_text(modeButtons_[i], tips[i]);
            gtk_widget_set_focus_on_click(modeButtons_[i], FALSE);
            if (i) gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(modeButtons_[i]), GTK_TOGGLE_BUTTON(modeButtons_[0]));
            g_object_set_data(G_OBJECT(modeButtons_[i]), "ltn-mode", GINT_TO_POINTER(i));
            gtk_box_append(GTK_BOX(modes), modeButtons_[i]);
        }
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(modeButtons_[0]), TRUE);
        for (auto* b : modeButtons_)
            signals_.connect(b, "toggled", asCallback(+[](GtkToggleButton* button, gpointer d) {
                                 if (!gtk_toggle_button_get_active(button)) return;
                                 const int mode = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "ltn-mode"));
                                 static_cast<ReaderScreen*>(d)->setMode(static_cast<ReaderViewMode>(mode));
                             }),
                             this);
        gtk_box_append(GTK_BOX(end), modes);
    }
    if (openWith) {
        GList* apps = g_app_info_get_all_for_type("application/pdf");
        if (apps) {
            openWithButton_ = addIconButton(end, kIconExport, "Open in another application", asCallback(+[](GtkButton*, gpointer d) {
                static_cast<ReaderScreen*>(d)->openWith();
            }));
        }
        g_list_free_full(apps, g_object_unref);
    }
    // A document that needed a password is not handed to a printer.
    if (print && !document_.source()->needsPassword()) {
        printButton_ = addIconButton(end, kIconPrint, "Print (Ctrl+P)", asCallback(+[](GtkButton*, gpointer d) {
            static_cast<ReaderScreen*>(d)->print();
        }));
        gtk_widget_set_name(printButton_, "reader-print");
    }
    if (email && mailer_ && document_.fileSize() < kMailSizeLimit)
        gtk_widget_set_name(addIconButton(end, kIconEmail, "Send by e-mail", asCallback(+[](GtkButton*, gpointer d) {
                                static_cast<ReaderScreen*>(d)->email();
                            })),
                            "reader-mail");
    else if (email)
        logLine("[pdfviewer] e-mail button hidden: no e-mail composer, or the file is too large to mail");
    if (bookmarks) {
        bookmarkButton_ = addIconButton(end, kIconMarkN, "Bookmark this page (Ctrl+D)", asCallback(+[](GtkButton*, gpointer d) {
            auto* self = static_cast<ReaderScreen*>(d);
            self->document_.toggleBookmark(self->currentPage_);
            self->updateChrome();
        }));
        gtk_widget_set_name(bookmarkButton_, "reader-bookmark");
    }

    toolbar_ = gtk_revealer_new();
    gtk_revealer_set_transition_type(GTK_REVEALER(toolbar_), GTK_REVEALER_TRANSITION_TYPE_CROSSFADE);
    gtk_revealer_set_transition_duration(GTK_REVEALER(toolbar_), 250);
    gtk_revealer_set_child(GTK_REVEALER(toolbar_), bar);
    gtk_revealer_set_reveal_child(GTK_REVEALER(toolbar_), TRUE);
    gtk_widget_set_valign(toolbar_, GTK_ALIGN_START);
    gtk_overlay_add_overlay(GTK_OVERLAY(root_.get()), toolbar_);
}

void ReaderScreen::buildPageBar() {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_add_css_class(box, "ltn-reader-bar");
    pageBar_ = gtk_drawing_area_new();
    gtk_widget_set_hexpand(pageBar_, TRUE);
    gtk_widget_set_size_request(pageBar_, -1, 44);
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(pageBar_), &ReaderScreen::onDrawPageBar, this, nullptr);
    gtk_box_append(GTK_BOX(box), pageBar_);
    pageLabel_ = gtk_label_new("");
    gtk_widget_add_css_class(pageLabel_, "ltn-reader-page-label");
    gtk_widget_set_name(pageLabel_, "reader-page-label");
    gtk_widget_set_valign(pageLabel_, GTK_ALIGN_CENTER);
    gtk_box_append(GTK_BOX(box), pageLabel_);

    auto choose = asCallback(+[](GtkGestureDrag* g, double x, double, gpointer d) {
        auto* self = static_cast<ReaderScreen*>(d);
        double startX = 0, startY = 0;
        gtk_gesture_drag_get_start_point(g, &startX, &startY);
        PageBarModel model{self->document_.pageCount(), static_cast<double>(gtk_widget_get_width(self->pageBar_))};
        self->showPage(model.pageAt(startX + (x == startX ? 0 : x)));
    });
    GtkGesture* drag = gtk_gesture_drag_new();
    gtk_widget_add_controller(pageBar_, GTK_EVENT_CONTROLLER(drag));
    signals_.connect(drag, "drag-begin", choose, this);
    signals_.connect(drag, "drag-update", asCallback(+[](GtkGestureDrag* g, double dx, double, gpointer d) {
                         auto* self = static_cast<ReaderScreen*>(d);
                         double startX = 0, startY = 0;
                         gtk_gesture_drag_get_start_point(g, &startX, &startY);
                         PageBarModel model{self->document_.pageCount(), static_cast<double>(gtk_widget_get_width(self->pageBar_))};
                         self->showPage(model.pageAt(startX + dx));
                     }),
                     this);

    pageBarRevealer_ = gtk_revealer_new();
    gtk_revealer_set_transition_type(GTK_REVEALER(pageBarRevealer_), GTK_REVEALER_TRANSITION_TYPE_CROSSFADE);
    gtk_revealer_set_transition_duration(GTK_REVEALER(pageBarRevealer_), 250);
    gtk_revealer_set_child(GTK_REVEALER(pageBarRevealer_), box);
    gtk_revealer_set_reveal_child(GTK_REVEALER(pageBarRevealer_), TRUE);
    gtk_widget_set_valign(pageBarRevealer_, GTK_ALIGN_END);
    gtk_overlay_add_overlay(GTK_OVERLAY(root_.get()), pageBarRevealer_);
}

bool ReaderScreen::present() {
    LTNPresenter* presenter = setup_.host ? setup_.host->presenter() : nullptr;
    if (!presenter) return false;
    document_.setLastOpenNow();
    std::weak_ptr<bool> alive = alive_;
    LTNPresentOptions options;
    options.dismissOnEscape = false;  // Escape is one of this screen's keys
    options.onDismissed = [this, alive] {
        // Gone with the window: still a close for the page.
        if (alive.lock() && *alive.lock() && !closed_) closeDocument();
    };
    presenter->present(nativeView(root_.get()), std::move(options));
    gtk_widget_grab_focus(root_.get());
    showPage(currentPage_);
    return true;
}

void ReaderScreen::closeDocument() {
    if (closed_) return;
    closed_ = true;
    if (singleTapTimer_) {
        g_source_remove(singleTapTimer_);
        singleTapTimer_ = 0;
    }
    if (navigation_ && setup_.host && setup_.host->presenter())
        setup_.host->presenter()->dismiss(nativeView(navigation_->widget()));
    saveState();
    bitmaps_->cancelAll();
    if (setup_.host && setup_.host->presenter()) setup_.host->presenter()->dismiss(nativeView(root_.get()));
    if (auto onClosed = std::move(setup_.onClosed)) onClosed();
}

void ReaderScreen::saveState() {
    document_.setPageNumber(currentPage_);
    if (!document_.archiveDocumentProperties()) logLine("[pdfviewer] the document's state was not saved");
}

// --- paging ---

void ReaderScreen::showPage(int page) {
    if (!paging_.isValidPage(page)) return;  // 0 and pages past the end are ignored
    const bool otherScreen = paging_.screenOf(page) != paging_.screenOf(currentPage_);
    currentPage_ = page;
    document_.setPageNumber(page);
    if (otherScreen) {
        zoom_ = kMinZoom;
        panX_ = panY_ = 0;
    }
    updateChrome();
    requestBitmaps();
    gtk_widget_queue_draw(area_);
}

void ReaderScreen::setMode(ReaderViewMode mode) {
    static const char* kLog[] = {"[pdfviewer] single page", "[pdfviewer] double page", "[pdfviewer] cover page"};
    logLine(kLog[static_cast<int>(mode)]);
    paging_.setMode(mode);
    zoom_ = kMinZoom;
    panX_ = panY_ = 0;
    images_.clear();
    if (modeButtons_[static_cast<int>(mode)])
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(modeButtons_[static_cast<int>(mode)]), TRUE);
    requestBitmaps();
    gtk_widget_queue_draw(area_);
}

void ReaderScreen::setZoom(double zoom, double focusX, double focusY) {
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    if (zoom == zoom_) return;
    const double w = gtk_widget_get_width(area_), h = gtk_widget_get_height(area_);
    // Keep the point under the focus where it is.
    const double cx = w / 2, cy = h / 2;
    const double contentX = (focusX + panX_ - cx) / zoom_, contentY = (focusY + panY_ - cy) / zoom_;
    zoom_ = zoom;
    panX_ = contentX * zoom_ + cx - focusX;
    panY_ = contentY * zoom_ + cy - focusY;
    panBy(0, 0);
    requestBitmaps();
}

void ReaderScreen::panBy(double dx, double dy) {
    const double w = gtk_widget_get_width(area_), h = gtk_widget_get_height(area_);
    // The zoomed content may move until its edge meets the view's edge.
    const double maxX = w * (zoom_ - 1) / 2, maxY = h * (zoom_ - 1) / 2;
    panX_ = std::clamp(panX_ + dx, -maxX, maxX);
    panY_ = std::clamp(panY_ + dy, -maxY, maxY);
    requestDetail(gtk_widget_get_scale_factor(area_));
    gtk_widget_queue_draw(area_);
}

void ReaderScreen::updateChrome() {
    char text[64];
    g_snprintf(text, sizeof text, "%d / %d", currentPage_, document_.pageCount());
    gtk_label_set_text(GTK_LABEL(pageLabel_), text);
    if (bookmarkButton_)
        if (const bool marked = document_.isBookmarked(currentPage_); marked != bookmarkShown_ || !bookmarkKnown_) {
            setButtonIcon(GTK_BUTTON(bookmarkButton_), marked ? kIconMarkY : kIconMarkN);
            gtk_widget_set_tooltip_text(bookmarkButton_, marked ? "Remove the bookmark (Ctrl+D)" : "Bookmark this page (Ctrl+D)");
            bookmarkShown_ = marked;
            bookmarkKnown_ = true;
        }
    gtk_widget_queue_draw(pageBar_);
}

void ReaderScreen::toggleBars() {
    barsShown_ = !barsShown_;
    for (GtkWidget* bar : {toolbar_, pageBarRevealer_}) {
        gtk_revealer_set_reveal_child(GTK_REVEALER(bar), barsShown_);
        // A faded revealer keeps its place over the page: hidden, taps go
        // through it to the page's links.
        gtk_widget_set_can_target(bar, barsShown_);
    }
}

// --- geometry ---

std::vector<int> ReaderScreen::pagesOnScreen() const {
    const int s = paging_.screenOf(currentPage_);
    std::vector<int> pages;
    for (int p : {paging_.leftPageOf(s), paging_.rightPageOf(s)})
        if (p) pages.push_back(p);
    return pages;
}

Box ReaderScreen::boxOf(int page) const {
    const double w = gtk_widget_get_width(area_), h = gtk_widget_get_height(area_);
    if (paging_.mode() == ReaderViewMode::Single) return {0, 0, w, h};
    const int s = paging_.screenOf(page);
    const bool left = paging_.leftPageOf(s) == page;
    return {left ? 0 : w / 2, 0, w / 2, h};
}

PageSize ReaderScreen::sizeOf(int page) {
    auto it = sizes_.find(page);
    if (it != sizes_.end()) return it->second;
    PopplerPagePtr p(poppler_document_get_page(document_.pdfDocument(), page - 1));
    PageSize size = p ? pageSize(p.get()) : PageSize{};
    sizes_[page] = size;
    return size;
}

PageTransform ReaderScreen::transformOf(int page) const {
    const Box box = boxOf(page);
    auto it = sizes_.find(page);
    const PageSize size = it != sizes_.end() ? it->second : PageSize{612, 792};
    PageTransform t = PageTransform::fit(size, box.w - 2 * kPageMargin, box.h - 2 * kPageMargin);
    t.offsetX += box.x + kPageMargin;
    t.offsetY += box.y + kPageMargin;
    // Two pages of a screen meet at the seam.
    if (paging_.mode() != ReaderViewMode::Single) {
        const bool left = box.x == 0;
        const double inner = box.w - 2 * kPageMargin - size.width * t.scale;
        t.offsetX += left ? inner / 2 + kPageMargin - 1 : -(inner / 2 + kPageMargin - 1);
    }
    const double cx = gtk_widget_get_width(area_) / 2.0, cy = gtk_widget_get_height(area_) / 2.0;
    t.offsetX = cx + (t.offsetX - cx) * zoom_ - panX_;
    t.offsetY = cy + (t.offsetY - cy) * zoom_ - panY_;
    t.scale *= zoom_;
    return t;
}

const std::vector<LinkArea>& ReaderScreen::linksOf(int page) {
    auto it = links_.find(page);
    if (it != links_.end()) return it->second;
    PopplerPagePtr p(poppler_document_get_page(document_.pdfDocument(), page - 1));
    return links_[page] = p ? pageLinks(document_.pdfDocument(), p.get()) : std::vector<LinkArea>{};
}

// --- drawing ---

void ReaderScreen::requestBitmaps() {
    if (closed_ || !area_) return;
    const double scaleFactor = gtk_widget_get_scale_factor(area_);
    std::weak_ptr<bool> alive = alive_;
    const std::vector<int> pages = pagesOnScreen();
    for (auto it = images_.begin(); it != images_.end();) {
        if (std::find(pages.begin(), pages.end(), it->first) == pages.end()) it = images_.erase(it);
        else ++it;
    }
    for (int page : pages) {
        sizeOf(page);
        // Sharp at the window's scale: one bitmap pixel per device pixel.
        const double wanted = std::round(transformOf(page).scale * scaleFactor * 100) / 100;
        auto have = images_.find(page);
        if (have != images_.end() && std::fabs(have->second.second - wanted) < 0.01) continue;
        bitmaps_->page(page, wanted, [this, alive, page, wanted](SharedSurface surface) {
            if (!alive.lock() || !*alive.lock() || !surface) return;
            const std::vector<int> now = pagesOnScreen();
            if (std::find(now.begin(), now.end(), page) == now.end()) return;
            const double pixelsPerPoint = cairo_image_surface_get_width(surface.get()) / std::max(1.0, sizeOf(page).width);
            images_[page] = {surface, std::fabs(pixelsPerPoint - wanted) < 0.02 ? wanted : pixelsPerPoint};
            gtk_widget_queue_draw(area_);
        });
    }
    requestDetail(scaleFactor);
    // Neighbours' thumbnails, so turning shows something at once.
    for (int neighbour : {paging_.pageAfter(currentPage_), paging_.pageBefore(currentPage_)})
        bitmaps_->thumbnail(neighbour, 160, 160, scaleFactor, [](SharedSurface) {});
}

// Whole-page bitmaps stop at ThumbnailService's cap; past it the visible
// part is drawn at full resolution on top.
void ReaderScreen::requestDetail(double scaleFactor) {
    const double w = gtk_widget_get_width(area_), h = gtk_widget_get_height(area_);
    for (int page : pagesOnScreen()) {
        const PageSize size = sizeOf(page);
        const PageTransform t = transformOf(page);
        const double wanted = std::round(t.scale * scaleFactor * 100) / 100;
        if (size.width * size.height * wanted * wanted <= ThumbnailService::kMaxPagePixels) continue;
        // The view's rectangle in the page's pixels at `wanted`.
        const double k = wanted / t.scale;
        const int x0 = std::max(0, static_cast<int>(std::floor((0 - t.offsetX) * k)));
        const int y0 = std::max(0, static_cast<int>(std::floor((0 - t.offsetY) * k)));
        const int x1 = std::min(static_cast<int>(std::ceil(size.width * wanted)), static_cast<int>(std::ceil((w - t.offsetX) * k)));
        const int y1 = std::min(static_cast<int>(std::ceil(size.height * wanted)), static_cast<int>(std::ceil((h - t.offsetY) * k)));
        if (x1 <= x0 || y1 <= y0) continue;
        if (detail_.page == page && detail_.scale == wanted && detail_.x == x0 && detail_.y == y0 && detail_.surface) continue;
        std::weak_ptr<bool> alive = alive_;
        bitmaps_->region(page, wanted, x0, y0, x1 - x0, y1 - y0, [this, alive, page, wanted, x0, y0](SharedSurface s) {
            if (!alive.lock() || !*alive.lock() || !s) return;
            detail_ = Detail{page, wanted, x0, y0, s};
            gtk_widget_queue_draw(area_);
        });
    }
}

void ReaderScreen::draw(cairo_t* cr, int, int) {
    bool sharp = true;
    const std::vector<int> pages = pagesOnScreen();
    for (int page : pages) {
        const PageSize size = sizeOf(page);
        const PageTransform t = transformOf(page);
        cairo_save(cr);
        cairo_rectangle(cr, t.offsetX, t.offsetY, size.width * t.scale, size.height * t.scale);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_fill_preserve(cr);
        cairo_clip(cr);
        auto image = images_.find(page);
        if (image != images_.end()) {
            const double k = t.scale / image->second.second;
            cairo_translate(cr, t.offsetX, t.offsetY);
            cairo_scale(cr, k, k);
            cairo_set_source_surface(cr, image->second.first.get(), 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr), std::fabs(k - 1) < 0.01 ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
            cairo_paint(cr);
        }
        const double wanted = std::round(t.scale * gtk_widget_get_scale_factor(area_) * 100) / 100;
        sharp = sharp && image != images_.end() && std::fabs(image->second.second - wanted) < 0.02;
        cairo_restore(cr);
        if (detail_.surface && detail_.page == page &&
            std::fabs(detail_.scale - t.scale * gtk_widget_get_scale_factor(area_)) < 0.02 * detail_.scale) {
            cairo_save(cr);
            const double k = t.scale / detail_.scale;
            cairo_translate(cr, t.offsetX, t.offsetY);
            cairo_scale(cr, k, k);
            cairo_set_source_surface(cr, detail_.surface.get(), detail_.x, detail_.y);
            cairo_paint(cr);
            cairo_restore(cr);
        }
    }
    if (sharp && !pages.empty() && !firstPaintLogged_) {
        firstPaintLogged_ = true;
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - setup_.requested).count();
        const int page = pages.front();
        const double scale = std::round(transformOf(page).scale * gtk_widget_get_scale_factor(area_) * 100) / 100;
        char line[160];
        g_snprintf(line, sizeof line, "[pdfviewer] first page painted %.1f ms after viewDocument: page %d at %.2f pixels per point",
                   ms, page, scale);
        logLine(line);
    }
}

void ReaderScreen::drawPageBar(cairo_t* cr, int width, int height) {
    PageBarModel model{document_.pageCount(), static_cast<double>(width)};
    const int n = model.thumbCount();
    if (n <= 0) return;
    const double step = n > 1 ? (width - kPageBarThumbWidth) / double(n - 1) : 0;
    const double y = (height - kPageBarThumbHeight) / 2.0;
    std::weak_ptr<bool> alive = alive_;
    const double scaleFactor = gtk_widget_get_scale_factor(pageBar_);
    for (int i = 0; i < n; ++i) {
        const int page = model.pageOfThumb(i);
        const double x = i * step;
        cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
        cairo_rectangle(cr, x, y, kPageBarThumbWidth, kPageBarThumbHeight);
        cairo_fill(cr);
        auto thumb = barThumbs_.find(page);
        if (thumb == barThumbs_.end()) {
            barThumbs_[page] = nullptr;
            bitmaps_->thumbnail(page, kPageBarThumbWidth, kPageBarThumbHeight, scaleFactor, [this, alive, page](SharedSurface s) {
                if (!alive.lock() || !*alive.lock() || !s) return;
                barThumbs_[page] = s;
                gtk_widget_queue_draw(pageBar_);
            });
        } else if (thumb->second) {
            cairo_save(cr);
            cairo_translate(cr, x, y);
            cairo_scale(cr, 1 / scaleFactor, 1 / scaleFactor);
            cairo_set_source_surface(cr, thumb->second.get(), 0, 0);
            cairo_paint(cr);
            cairo_restore(cr);
        }
    }
    // The current page rides on the track.
    const double cur = model.pages > 1 ? (currentPage_ - 1) * (width - kPageBarThumbWidth) / double(model.pages - 1) : 0;
    cairo_set_source_rgb(cr, 0.2, 0.4, 0.9);
    cairo_set_line_width(cr, 2);
    cairo_rectangle(cr, cur - 1, y - 3, kPageBarThumbWidth + 2, kPageBarThumbHeight + 6);
    cairo_stroke(cr);
}

// --- input ---

void ReaderScreen::singleTap(double x, double y) {
    if (closed_) return;
    switch (tapZone(x, gtk_widget_get_width(area_))) {
    case TapZone::PreviousPage: previousScreen(); return;
    case TapZone::NextPage: nextScreen(); return;
    case TapZone::Content: break;
    }
    for (int page : pagesOnScreen()) {
        const PageTransform t = transformOf(page);
        if (const LinkArea* link = hitTest(linksOf(page), t.toPageX(x), t.toPageY(y)); link && !link->target.empty()) {
            openLink(link->target);
            return;
        }
    }
    toggleBars();
}

void ReaderScreen::openLink(const LinkTarget& target) {
    std::weak_ptr<bool> alive = alive_;
    auto defaultAction = [this, alive, target] {
        if (!alive.lock() || !*alive.lock()) return;
        if (target.page >= 1) showPage(target.page);
        else if (auto url = linkPolicy_.externalURL(target.url)) SystemOpener::open(*url);
    };
    if (setup_.linkHandler) setup_.linkHandler(target.text(), defaultAction);
    else defaultAction();
}

bool ReaderScreen::keyPressed(guint keyval, GdkModifierType state) {
    if (closed_) return false;
    const double w = gtk_widget_get_width(area_), h = gtk_widget_get_height(area_);
    const bool ctrl = state & GDK_CONTROL_MASK;
    switch (keyval) {
    case GDK_KEY_Escape: closeDocument(); return true;
    case GDK_KEY_Right: case GDK_KEY_Page_Down: case GDK_KEY_space: case GDK_KEY_KP_Page_Down:
        if (zoom_ > kMinZoom && keyval == GDK_KEY_Right) panBy(40, 0);
        else nextScreen();
        return true;
    case GDK_KEY_Left: case GDK_KEY_Page_Up: case GDK_KEY_BackSpace: case GDK_KEY_KP_Page_Up:
        if (zoom_ > kMinZoom && keyval == GDK_KEY_Left) panBy(-40, 0);
        else previousScreen();
        return true;
    case GDK_KEY_Down:
        if (zoom_ > kMinZoom) panBy(0, 40);
        else nextScreen();
        return true;
    case GDK_KEY_Up:
        if (zoom_ > kMinZoom) panBy(0, -40);
        else previousScreen();
        return true;
    case GDK_KEY_Home: case GDK_KEY_KP_Home: showPage(1); return true;
    case GDK_KEY_End: case GDK_KEY_KP_End: showPage(document_.pageCount()); return true;
    case GDK_KEY_plus: case GDK_KEY_equal: case GDK_KEY_KP_Add: setZoom(zoom_ * kZoomStep, w / 2, h / 2); return true;
    case GDK_KEY_minus: case GDK_KEY_KP_Subtract: setZoom(zoom_ / kZoomStep, w / 2, h / 2); return true;
    case GDK_KEY_0: case GDK_KEY_KP_0: setZoom(kMinZoom, w / 2, h / 2); return true;
    case GDK_KEY_1: case GDK_KEY_2: case GDK_KEY_3:
        if (!ctrl || !modeButtons_[0]) return false;
        setMode(static_cast<ReaderViewMode>(keyval - GDK_KEY_1));
        return true;
    case GDK_KEY_g:
        if (!ctrl || document_.pageCount() < 2) return false;
        showNavigation();
        return true;
    case GDK_KEY_d:
        if (ctrl && bookmarkButton_) {
            document_.toggleBookmark(currentPage_);
            updateChrome();
            return true;
        }
        return false;
    case GDK_KEY_p:
        if (!ctrl || !printButton_) return false;
        print();
        return true;
    default: return false;
    }
}

// --- toolbar actions ---

void ReaderScreen::showNavigation() {
    LTNPresenter* presenter = setup_.host ? setup_.host->presenter() : nullptr;
    if (!presenter || navigation_) return;
    NavigationSetup nav;
    nav.document = &document_;
    nav.options = setup_.options;
    nav.title = optionText(setup_.options, "title").value_or(document_.filePath().stem().string());
    nav.bitmaps = bitmaps_;
    nav.outline = documentOutline(document_.pdfDocument());
    nav.host = setup_.host;
    std::weak_ptr<bool> alive = alive_;
    nav.gotoPage = [this, alive](int page) {
        if (alive.lock() && *alive.lock()) showPage(page);
    };
    nav.onDone = [this, alive, presenter] {
        if (!alive.lock() || !*alive.lock() || !navigation_) return;
        presenter->dismiss(nativeView(navigation_->widget()));
    };
    navigation_ = std::make_unique<NavigationScreen>(std::move(nav));
    LTNPresentOptions options;
    options.dismissOnEscape = true;
    options.onDismissed = [this, alive] {
        if (!alive.lock() || !*alive.lock()) return;
        // Released on the next turn: this runs inside the screen's own teardown.
        std::shared_ptr<NavigationScreen> gone(std::move(navigation_));
        MainLoop::post([gone] {});
        updateChrome();
        if (!closed_) gtk_widget_grab_focus(root_.get());
    };
    presenter->present(nativeView(navigation_->widget()), std::move(options));
}

void ReaderScreen::print() {
    GtkWindow* parent = setup_.host && setup_.host->presenter() ? gtkWindow(setup_.host->presenter()->parentWindow()) : nullptr;
    printDocument(document_.pdfDocument(), document_.fileName(), parent);
}

void ReaderScreen::openWith() {
    GtkWidget* popover = gtk_popover_new();
    GtkWidget* list = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    GList* apps = g_app_info_get_all_for_type("application/pdf");
    for (GList* l = apps; l; l = l->next) {
        GAppInfo* app = G_APP_INFO(l->data);
        GtkWidget* item = gtk_button_new_with_label(g_app_info_get_display_name(app));
        gtk_widget_add_css_class(item, "flat");
        g_object_set_data_full(G_OBJECT(item), "ltn-app", g_object_ref(app), g_object_unref);
        g_object_set_data_full(G_OBJECT(item), "ltn-file", g_strdup(document_.filePath().c_str()), g_free);
        g_signal_connect(item, "clicked", asCallback(+[](GtkButton* button, gpointer pop) {
                             auto* app = G_APP_INFO(g_object_get_data(G_OBJECT(button), "ltn-app"));
                             GFile* file = g_file_new_for_path(static_cast<const char*>(g_object_get_data(G_OBJECT(button), "ltn-file")));
                             GList files{file, nullptr, nullptr};
                             GError* error = nullptr;
                             if (!g_app_info_launch(app, &files, nullptr, &error)) {
                                 logf("[pdfviewer] open with failed: %@", error ? error->message : "");
                                 g_clear_error(&error);
                             }
                             g_object_unref(file);
                             gtk_popover_popdown(GTK_POPOVER(pop));
                         }),
                         popover);
        gtk_box_append(GTK_BOX(list), item);
    }
    g_list_free_full(apps, g_object_unref);
    gtk_popover_set_child(GTK_POPOVER(popover), list);
    gtk_widget_set_parent(popover, openWithButton_);
    g_signal_connect(popover, "closed", asCallback(+[](GtkPopover* p, gpointer) {
                         // Unparented after the closing animation's turn.
                         g_idle_add_once(+[](gpointer w) { gtk_widget_unparent(GTK_WIDGET(w)); g_object_unref(w); },
                                         g_object_ref(p));
                     }),
                     nullptr);
    gtk_popover_popup(GTK_POPOVER(popover));
}

void ReaderScreen::email() {
    if (!mailer_ || document_.fileSize() >= kMailSizeLimit) return;
    LTNMailDraft draft;
    draft.subject = document_.fileName();
    draft.attachments.push_back({document_.filePath(), document_.fileName(), "application/pdf"});
    mailer_->composeMail(std::move(draft));
}

}  // namespace

std::unique_ptr<ReaderController> makeReaderScreen(ReaderSetup setup) {
    if (!setup.document || !setup.host || !setup.host->presenter()) return nullptr;
    auto screen = std::make_unique<ReaderScreen>(std::move(setup));
    if (!screen->present()) return nullptr;
    return screen;
}

}  // namespace ltn
