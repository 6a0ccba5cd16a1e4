// The document screen: pages of the current screen drawn through one page
// transform, a toolbar and a page bar that fade in and out, tap zones, zoom,
// and the keys and wheel a desktop user expects.
#include <gtk/gtk.h>
#include <poppler.h>

#include <cmath>

#include "LinkPolicy.hpp"
#include "NavigationScreen.hpp"
#include "ReaderController.hpp"
#include "ReaderIcons.hpp"
#include "ReaderLinks.hpp"
#include "ReaderOptions.hpp"
#include "ReaderOutline.hpp"
#include "ReaderBars.hpp"
#include "ReaderCanvas.hpp"
#include "ReaderPageBar.hpp"
#include "ReaderPageFacts.hpp"
#include "ReaderViewport.hpp"
#include "ReaderPrint.hpp"
#include "ReaderTapZones.hpp"
#include "SignalScope.hpp"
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
constexpr double kMinZoom = ReaderViewport::kMinZoom, kZoomStep = ReaderViewport::kZoomStep;

class ReaderScreen : public ReaderController {
public:
    explicit ReaderScreen(ReaderSetup setup);
    ~ReaderScreen() override;
    void closeDocument() override;
    void saveState() override;
    void releaseMemory() override {
        bitmaps_->emptyMemoryCache();
        pageBar_->releaseMemory();
    }
    bool present();

private:
    // building
    void buildToolbar();
    GtkWidget* addButton(GtkWidget* box, const char* label, const char* tooltip, GCallback onClicked);
    GtkWidget* addIconButton(GtkWidget* box, const ReaderIcon& icon, const char* tooltip, GCallback onClicked);

    // paging
    void showPage(int page);
    void nextScreen() { showPage(viewport_.nextScreenPage()); }
    void previousScreen() { showPage(viewport_.previousScreenPage()); }
    void setMode(ReaderViewMode mode);
    void setZoom(double zoom, double focusX, double focusY);
    void panBy(double dx, double dy);
    void updateChrome();
    void toggleBars();

    void singleTap(double x, double y);
    void openLink(const LinkTarget& target);
    bool keyPressed(guint keyval, GdkModifierType state);

    void showNavigation();
    void print();
    void openWith();
    void email();

    ReaderSetup setup_;
    ReaderDocument& document_;
    std::shared_ptr<ThumbnailService> bitmaps_;
    ReaderViewport viewport_;
    ReaderPageFacts pages_;
    LinkPolicy linkPolicy_;
    double scrollAccumulator_ = 0;
    bool closed_ = false;
    bool barsShown_ = true;
    guint singleTapTimer_ = 0;
    double pressX_ = 0, pressY_ = 0;
    PanOffset dragStart_;

    GObjectPtr<GtkWidget> root_;
    std::unique_ptr<ReaderCanvas> canvas_;
    GtkWidget* area_ = nullptr;
    std::unique_ptr<ReaderPageBar> pageBar_;
    GtkWidget* toolbar_ = nullptr;
    GtkWidget* bookmarkButton_ = nullptr;
    bool bookmarkShown_ = false, bookmarkKnown_ = false;
    GtkWidget* printButton_ = nullptr;
    GtkWidget* modeButtons_[3] = {};
    GtkWidget* openWithButton_ = nullptr;
    GtkCssProvider* css_ = nullptr;
    SignalScope signals_;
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
      viewport_(document_.pageCount(), document_.pageNumber()),
      pages_(document_.pdfDocument()) {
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

    canvas_ = std::make_unique<ReaderCanvas>(viewport_, pages_, bitmaps_, setup_.requested);
    area_ = canvas_->widget();
    gtk_overlay_set_child(GTK_OVERLAY(overlay), area_);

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
                         if (n == 2) self->setZoom(self->viewport_.isZoomed() ? kMinZoom : 2, x, y);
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
                         self->dragStart_ = self->viewport_.pan();
                     }),
                     this);
    signals_.connect(drag, "drag-update", asCallback(+[](GtkGestureDrag*, double dx, double dy, gpointer data) {
                         auto* self = static_cast<ReaderScreen*>(data);
                         if (!self->viewport_.isZoomed()) return;
                         self->viewport_.panFrom(self->dragStart_, -dx, -dy, self->canvas_->size());
                         self->canvas_->panned();
                     }),
                     this);
    signals_.connect(drag, "drag-end", asCallback(+[](GtkGestureDrag*, double dx, double dy, gpointer data) {
                         auto* self = static_cast<ReaderScreen*>(data);
                         if (self->viewport_.isZoomed() || std::fabs(dx) < 80 || std::fabs(dx) < std::fabs(dy)) return;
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
                             self->setZoom(self->viewport_.zoom() * (dy < 0 ? kZoomStep : 1 / kZoomStep), w / 2, h / 2);
                             return TRUE;
                         }
                         if (self->viewport_.isZoomed()) {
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

    // Keys reach the screen once it shows, whatever had the focus before.
    signals_.connect(overlay, "map", asCallback(+[](GtkWidget* w, gpointer) { gtk_widget_grab_focus(w); }), nullptr);

    buildToolbar();
    pageBar_ = std::make_unique<ReaderPageBar>(document_.pageCount(), bitmaps_, [this](int page) { showPage(page); });
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), pageBar_->widget());
    logf("[pdfviewer] options: %@", setup_.options.dump());
}

ReaderScreen::~ReaderScreen() {
    *alive_ = false;
    if (singleTapTimer_) g_source_remove(singleTapTimer_);
    signals_.disconnectAll();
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
            self->document_.toggleBookmark(self->viewport_.currentPage());
            self->updateChrome();
        }));
        gtk_widget_set_name(bookmarkButton_, "reader-bookmark");
    }

    toolbar_ = fadingBar(bar, true);
    gtk_overlay_add_overlay(GTK_OVERLAY(root_.get()), toolbar_);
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
    showPage(viewport_.currentPage());
    return true;
}

void ReaderScreen::closeDocument() {
    if (closed_) return;
    closed_ = true;
    canvas_->stop();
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
    document_.setPageNumber(viewport_.currentPage());
    if (!document_.archiveDocumentProperties()) logLine("[pdfviewer] the document's state was not saved");
}

// --- paging ---

void ReaderScreen::showPage(int page) {
    if (!viewport_.goTo(page)) return;
    document_.setPageNumber(page);
    updateChrome();
    canvas_->requestBitmaps();
    canvas_->redraw();
}

void ReaderScreen::setMode(ReaderViewMode mode) {
    static const char* kLog[] = {"[pdfviewer] single page", "[pdfviewer] double page", "[pdfviewer] cover page"};
    logLine(kLog[static_cast<int>(mode)]);
    viewport_.setMode(mode);
    canvas_->forgetPages();
    if (modeButtons_[static_cast<int>(mode)])
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(modeButtons_[static_cast<int>(mode)]), TRUE);
    canvas_->requestBitmaps();
    canvas_->redraw();
}

void ReaderScreen::setZoom(double zoom, double focusX, double focusY) {
    if (!viewport_.setZoom(zoom, focusX, focusY, canvas_->size())) return;
    canvas_->panned();
    canvas_->requestBitmaps();
}

void ReaderScreen::panBy(double dx, double dy) {
    viewport_.panBy(dx, dy, canvas_->size());
    canvas_->panned();
}

void ReaderScreen::updateChrome() {
    const int page = viewport_.currentPage();
    if (bookmarkButton_)
        if (const bool marked = document_.isBookmarked(page); marked != bookmarkShown_ || !bookmarkKnown_) {
            setButtonIcon(GTK_BUTTON(bookmarkButton_), marked ? kIconMarkY : kIconMarkN);
            gtk_widget_set_tooltip_text(bookmarkButton_, marked ? "Remove the bookmark (Ctrl+D)" : "Bookmark this page (Ctrl+D)");
            bookmarkShown_ = marked;
            bookmarkKnown_ = true;
        }
    pageBar_->showPage(page);
}

void ReaderScreen::toggleBars() {
    barsShown_ = !barsShown_;
    for (GtkWidget* bar : {toolbar_, pageBar_->widget()}) showBar(bar, barsShown_);
}

// --- input ---

void ReaderScreen::singleTap(double x, double y) {
    if (closed_) return;
    switch (tapZone(x, gtk_widget_get_width(area_))) {
    case TapZone::PreviousPage: previousScreen(); return;
    case TapZone::NextPage: nextScreen(); return;
    case TapZone::Content: break;
    }
    for (int page : viewport_.pagesOnScreen()) {
        const PageTransform t = viewport_.transformOf(page, pages_.knownSizeOf(page), canvas_->size());
        if (const LinkArea* link = hitTest(pages_.linksOf(page), t.toPageX(x), t.toPageY(y)); link && !link->target.empty()) {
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
        if (viewport_.isZoomed() && keyval == GDK_KEY_Right) panBy(40, 0);
        else nextScreen();
        return true;
    case GDK_KEY_Left: case GDK_KEY_Page_Up: case GDK_KEY_BackSpace: case GDK_KEY_KP_Page_Up:
        if (viewport_.isZoomed() && keyval == GDK_KEY_Left) panBy(-40, 0);
        else previousScreen();
        return true;
    case GDK_KEY_Down:
        if (viewport_.isZoomed()) panBy(0, 40);
        else nextScreen();
        return true;
    case GDK_KEY_Up:
        if (viewport_.isZoomed()) panBy(0, -40);
        else previousScreen();
        return true;
    case GDK_KEY_Home: case GDK_KEY_KP_Home: showPage(1); return true;
    case GDK_KEY_End: case GDK_KEY_KP_End: showPage(document_.pageCount()); return true;
    case GDK_KEY_plus: case GDK_KEY_equal: case GDK_KEY_KP_Add: setZoom(viewport_.zoom() * kZoomStep, w / 2, h / 2); return true;
    case GDK_KEY_minus: case GDK_KEY_KP_Subtract: setZoom(viewport_.zoom() / kZoomStep, w / 2, h / 2); return true;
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
            document_.toggleBookmark(viewport_.currentPage());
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
