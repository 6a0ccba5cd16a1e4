// The document screen: it owns the document's view state and puts together
// the pages (ReaderCanvas), the bars that fade in and out (ReaderToolbar,
// ReaderPageBar) and the input (ReaderInput), which reach it through
// ReaderCommands; it presents itself and the navigation screen.
#include <gtk/gtk.h>

#include "LinkPolicy.hpp"
#include "NavigationScreen.hpp"
#include "ReaderActions.hpp"
#include "ReaderBars.hpp"
#include "ReaderCanvas.hpp"
#include "ReaderCommands.hpp"
#include "ReaderController.hpp"
#include "ReaderInput.hpp"
#include "ReaderOptions.hpp"
#include "ReaderOutline.hpp"
#include "ReaderPageBar.hpp"
#include "ReaderPageFacts.hpp"
#include "ReaderPrint.hpp"
#include "ReaderToolbar.hpp"
#include "ReaderViewport.hpp"
#include "bridge/LTNMailComposer.hpp"
#include "bridge/LTNPluginHost.hpp"
#include "bridge/LTNPresenter.hpp"
#include "platform/GObjectPtr.hpp"
#include "platform/GtkNativeView.hpp"
#include "platform/LifeToken.hpp"
#include "platform/Log.hpp"
#include "platform/MainLoop.hpp"
#include "platform/SystemOpener.hpp"

namespace ltn {

namespace {

// ReaderStyle puts these rules on the whole display, so the selectors use ltn- class names that
// other widgets do not carry by chance.
const char* kCss = R"(
.ltn-reader { background-color: #3a3a3a; }
.ltn-reader-bar { background-color: rgba(245, 245, 245, 0.94); padding: 4px 8px; }
.ltn-reader-page-label { background-color: rgba(0, 0, 0, 0.4); color: white; border-radius: 6px; padding: 2px 8px; }
)";


// The screens' look, on the display while a document screen lives.
class ReaderStyle {
public:
    ReaderStyle() : css_(GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new())) {
        gtk_css_provider_load_from_data(css_.get(), kCss, -1);
        gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css_.get()),
                                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    ~ReaderStyle() {
        // Takes away the same provider the constructor added; without this the rules would stay on
        // the display after the screen is gone.
        gtk_style_context_remove_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css_.get()));
    }
    // A copy would share the provider, and its destructor would remove the rules while the first
    // object still needs them.
    ReaderStyle(const ReaderStyle&) = delete;
    ReaderStyle& operator=(const ReaderStyle&) = delete;

private:
    GObjectPtr<GtkCssProvider> css_;
};

// Holds the viewport (page, mode, zoom, pan) apart from the document, which gets the page number
// to be saved. A command changes the viewport first and then tells the canvas and, where the page
// changes, the bars.
class ReaderScreen : public ReaderController, private ReaderCommands {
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
    GtkWidget* buildRoot();

    // ReaderCommands
    void showPage(int page) override;
    // Page turns go through showPage too, so the stored page number, the bookmark button and the
    // page bar follow.
    void nextScreen() override { showPage(viewport_.nextScreenPage()); }
    void previousScreen() override { showPage(viewport_.previousScreenPage()); }
    void setZoom(double zoom, double focusX, double focusY) override;
    void panBy(double dx, double dy) override;
    void panFrom(PanOffset start, double dx, double dy) override;
    bool openLinkAt(double x, double y) override;
    void toggleBars() override;
    void showNavigation() override;
    void openWith() override;
    void mail() override;
    bool chooseMode(ReaderViewMode mode) override;
    bool toggleBookmark() override;
    bool print() override;

    void setMode(ReaderViewMode mode);
    void updateChrome();
    void openLink(const LinkTarget& target);

    // Declared first because document_ refers to what setup_.document points to, and the members
    // below are built from document_. Members are initialised in this order, whatever the
    // constructor's list says.
    ReaderSetup setup_;
    ReaderDocument& document_;
    // Shared by the canvas, the page bar and the navigation screen.
    std::shared_ptr<ThumbnailService> bitmaps_;
    ReaderViewport viewport_;
    ReaderPageFacts pages_;
    LinkPolicy linkPolicy_;
    // Null when there is no host or the host gives no composer; the toolbar is told which it is.
    std::shared_ptr<LTNMailComposer> mailer_;
    // Makes closeDocument run once, and tells the dismissal callbacks that a close is already
    // under way.
    bool closed_ = false;
    bool barsShown_ = true;

    ReaderStyle style_;
    GObjectPtr<GtkWidget> root_;
    std::unique_ptr<ReaderCanvas> canvas_;
    std::unique_ptr<ReaderInput> input_;
    std::unique_ptr<ReaderToolbar> toolbar_;
    std::unique_ptr<ReaderPageBar> pageBar_;
    std::unique_ptr<NavigationScreen> navigation_;
    // Callbacks that can outlive the screen keep life_.weak() and test it before they touch any
    // member.
    LifeToken<ReaderScreen> life_{this};
};

// The initialisers read setup_, not the parameter, which has been moved from after the first of
// them. In the body the canvas comes before the input, which needs its widget, and the two bars
// are laid over it as overlays.
ReaderScreen::ReaderScreen(ReaderSetup setup)
    : setup_(std::move(setup)),
      document_(*setup_.document),
      bitmaps_(std::make_shared<ThumbnailService>(document_.source(),
                                                  ThumbnailFiles(document_.folders().thumbnails, document_.guid()))),
      viewport_(document_.pageCount(), document_.pageNumber()),
      pages_(document_.pdfDocument()),
      mailer_(setup_.host ? mailComposerOf(*setup_.host) : nullptr) {
    GtkWidget* overlay = buildRoot();
    // ReaderCommands is a private base, so the conversion is allowed here but not inside
    // make_unique. The reference is therefore made first and passed on.
    ReaderCommands& commands = *this;
    canvas_ = std::make_unique<ReaderCanvas>(viewport_, pages_, bitmaps_, setup_.requested);
    gtk_overlay_set_child(GTK_OVERLAY(overlay), canvas_->widget());
    input_ = std::make_unique<ReaderInput>(canvas_->widget(), overlay, viewport_, commands);
    toolbar_ = std::make_unique<ReaderToolbar>(setup_.options, document_, mailer_ != nullptr, commands);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), toolbar_->widget());
    pageBar_ = std::make_unique<ReaderPageBar>(document_.pageCount(), bitmaps_, [this](int page) { showPage(page); });
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), pageBar_->widget());
    logf("[pdfviewer] options: %@", setup_.options.dump());
}

GtkWidget* ReaderScreen::buildRoot() {
    GtkWidget* overlay = gtk_overlay_new();
    // A reference of the screen's own, so root_ does not depend on the presenter keeping the
    // widget.
    root_ = GObjectPtr<GtkWidget>::retain(overlay);
    gtk_widget_add_css_class(overlay, "ltn-reader");
    // An overlay takes no keyboard focus by default, and present() and the end of navigation both
    // hand the focus to it.
    gtk_widget_set_focusable(overlay, TRUE);
    gtk_widget_set_name(overlay, "ltn-reader");
    return overlay;
}

// The token ends first, so callbacks that fire while the input and the navigation screen go away
// find it dead and return. Nothing is saved here; that is closeDocument's work.
ReaderScreen::~ReaderScreen() {
    life_.end();
    input_.reset();
    navigation_.reset();
}

// Gives false without a presenter, and does so before the last-open time is touched. The focus is
// grabbed after presenting, since a widget outside a window cannot take it.
bool ReaderScreen::present() {
    LTNPresenter* presenter = setup_.host ? setup_.host->presenter() : nullptr;
    if (!presenter) return false;
    document_.setLastOpenNow();
    const auto alive = life_.weak();
    LTNPresentOptions options;
    options.dismissOnEscape = false;  // Escape is one of this screen's keys
    options.onDismissed = [this, alive] {
        // Gone with the window: still a close for the page.
        if (alive && !closed_) closeDocument();
    };
    presenter->present(nativeView(root_.get()), std::move(options));
    gtk_widget_grab_focus(root_.get());
    showPage(viewport_.currentPage());
    return true;
}

// Stops canvas and input first, then takes down the navigation screen before the reader beneath
// it. The state is saved before onClosed tells the owner.
void ReaderScreen::closeDocument() {
    if (closed_) return;
    // Set before the dismissals below, because dismissing root_ can call onDismissed, which would
    // otherwise start a second close.
    closed_ = true;
    canvas_->stop();
    input_->stop();
    if (navigation_ && setup_.host && setup_.host->presenter())
        setup_.host->presenter()->dismiss(nativeView(navigation_->widget()));
    saveState();
    bitmaps_->cancelAll();
    if (setup_.host && setup_.host->presenter()) setup_.host->presenter()->dismiss(nativeView(root_.get()));
    // The callback may destroy this screen, so it runs from a local variable and nothing after it
    // may use a member.
    if (auto onClosed = std::move(setup_.onClosed)) onClosed();
}

// Takes the page from the viewport, which is the one the user sees. A failed save is logged and
// does not hold up closing.
void ReaderScreen::saveState() {
    document_.setPageNumber(viewport_.currentPage());
    if (!document_.archiveDocumentProperties()) logLine("[pdfviewer] the document's state was not saved");
}

// --- paging and zoom ---

void ReaderScreen::showPage(int page) {
    // Page turns, the page bar, links and the navigation screen all come through here. When the
    // viewport refuses the page, the stored number, the bars and the canvas stay as they were.
    if (!viewport_.goTo(page)) return;
    document_.setPageNumber(page);
    updateChrome();
    canvas_->requestBitmaps();
    canvas_->redraw();
}

// False means that the toolbar does not offer the modes, so a caller can tell that nothing
// happened. toggleBookmark and print answer in the same way.
bool ReaderScreen::chooseMode(ReaderViewMode mode) {
    if (!toolbar_->hasModes()) return false;
    setMode(mode);
    return true;
}

void ReaderScreen::setMode(ReaderViewMode mode) {
    // Indexed by the enum's value, so the order must stay Single, Double, Cover: Cover is 2 and
    // picks the third text.
    static const char* kLog[] = {"[pdfviewer] single page", "[pdfviewer] double page", "[pdfviewer] cover page"};
    logLine(kLog[static_cast<int>(mode)]);
    viewport_.setMode(mode);
    // Comes after the viewport has the new mode and before the request, so the bitmaps asked for
    // are those of the new layout.
    canvas_->forgetPages();
    toolbar_->showMode(mode);
    canvas_->requestBitmaps();
    canvas_->redraw();
}

// The focus point and the canvas size go to the viewport, which works out the new offset. Unlike a
// pan, a zoom that took effect also requests bitmaps, because the pages are now drawn at another
// scale.
void ReaderScreen::setZoom(double zoom, double focusX, double focusY) {
    if (!viewport_.setZoom(zoom, focusX, focusY, canvas_->size())) return;
    canvas_->panned();
    canvas_->requestBitmaps();
}

void ReaderScreen::panBy(double dx, double dy) {
    viewport_.panBy(dx, dy, canvas_->size());
    canvas_->panned();
}

// Moves from the given start offset, where panBy goes on from the present one.
void ReaderScreen::panFrom(PanOffset start, double dx, double dy) {
    viewport_.panFrom(start, dx, dy, canvas_->size());
    canvas_->panned();
}

// Needed after a page change, a bookmark toggle and the end of navigation, as each can change what
// the bars should show.
void ReaderScreen::updateChrome() {
    const int page = viewport_.currentPage();
    toolbar_->showBookmark(document_.isBookmarked(page));
    pageBar_->showPage(page);
}

void ReaderScreen::toggleBars() {
    barsShown_ = !barsShown_;
    for (GtkWidget* bar : {toolbar_->widget(), pageBar_->widget()}) showBar(bar, barsShown_);
}

// --- links ---

bool ReaderScreen::openLinkAt(double x, double y) {
    // Tries the pages on screen in turn, with the point converted into that page's own
    // coordinates. A link with an empty target counts as no hit and the search goes on to the next
    // page. False leaves the tap free for another use.
    for (int page : viewport_.pagesOnScreen()) {
        const PageTransform t = viewport_.transformOf(page, pages_.knownSizeOf(page), canvas_->size());
        if (const LinkArea* link = hitTest(pages_.linksOf(page), t.toPageX(x), t.toPageY(y)); link && !link->target.empty()) {
            openLink(link->target);
            return true;
        }
    }
    return false;
}

// The action owns a copy of the target and checks the token, because a link handler may keep it
// and run it later.
void ReaderScreen::openLink(const LinkTarget& target) {
    const auto alive = life_.weak();
    auto defaultAction = [this, alive, target] {
        if (!alive) return;
        // Pages count from 1, so a target with page 1 or more is a jump inside the document.
        // Otherwise the address goes through linkPolicy_, and nothing opens if that gives no URL.
        if (target.page >= 1) showPage(target.page);
        else if (auto url = linkPolicy_.externalURL(target.url)) SystemOpener::open(*url);
    };
    // With a handler set, the link is followed only if the handler calls the action it was given.
    if (setup_.linkHandler) setup_.linkHandler(target.text(), defaultAction);
    else defaultAction();
}

// --- toolbar actions ---

bool ReaderScreen::toggleBookmark() {
    if (!toolbar_->hasBookmark()) return false;
    document_.toggleBookmark(viewport_.currentPage());
    updateChrome();
    return true;
}

void ReaderScreen::showNavigation() {
    LTNPresenter* presenter = setup_.host ? setup_.host->presenter() : nullptr;
    // A navigation_ that is set means the screen is already open, so a second request does
    // nothing.
    if (!presenter || navigation_) return;
    NavigationSetup nav;
    nav.document = &document_;
    nav.options = setup_.options;
    // Without a "title" option the file name less its extension serves, so report.pdf shows as
    // "report".
    nav.title = optionText(setup_.options, "title").value_or(document_.filePath().stem().string());
    nav.bitmaps = bitmaps_;
    nav.outline = documentOutline(document_.pdfDocument());
    nav.host = setup_.host;
    const auto alive = life_.weak();
    nav.gotoPage = [this, alive](int page) {
        if (alive) showPage(page);
    };
    // Dismisses but does not release: Done and Escape both end in onDismissed below, which does
    // the clean-up in one place.
    nav.onDone = [this, alive, presenter] {
        if (!alive || !navigation_) return;
        presenter->dismiss(nativeView(navigation_->widget()));
    };
    navigation_ = std::make_unique<NavigationScreen>(std::move(nav));
    LTNPresentOptions options;
    options.dismissOnEscape = true;
    options.onDismissed = [this, alive] {
        if (!alive) return;
        // Released on the next turn: this runs inside the screen's own teardown.
        std::shared_ptr<NavigationScreen> gone(std::move(navigation_));
        // navigation_ is already null here, so the screen can be opened again at once. The
        // shared_ptr lets the lambda be copied, which a captured unique_ptr would not.
        MainLoop::post([gone] {});
        updateChrome();
        // While the reader itself is closing, root_ is on its way out and must not take the focus
        // back.
        if (!closed_) gtk_widget_grab_focus(root_.get());
    };
    presenter->present(nativeView(navigation_->widget()), std::move(options));
}

bool ReaderScreen::print() {
    if (!toolbar_->hasPrint()) return false;
    // Without a presenter the dialog simply has no parent window.
    GtkWindow* parent = setup_.host && setup_.host->presenter() ? gtkWindow(setup_.host->presenter()->parentWindow()) : nullptr;
    printDocument(document_.pdfDocument(), document_.fileName(), parent);
    // True says that the toolbar offers printing, not that the job went through.
    return true;
}

void ReaderScreen::openWith() {
    // The menu hangs on the toolbar's button; without that button there is no menu.
    if (GtkWidget* anchor = toolbar_->openWithButton()) showOpenWithMenu(anchor, document_.filePath());
}

void ReaderScreen::mail() {
    if (mailer_ && canMail(document_)) mailDocument(*mailer_, document_);
}

}  // namespace

// The constructor dereferences setup.document, so the checks come before it. The caller owns the
// returned screen; if presenting fails, the screen is destroyed and the caller gets null.
std::unique_ptr<ReaderController> makeReaderScreen(ReaderSetup setup) {
    if (!setup.document || !setup.host || !setup.host->presenter()) return nullptr;
    auto screen = std::make_unique<ReaderScreen>(std::move(setup));
    if (!screen->present()) return nullptr;
    return screen;
}

}  // namespace ltn
