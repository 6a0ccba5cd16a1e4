/*
 * Builds the reader's navigation screen: a bar with a done button and segment switches above a
 * stack that holds a grid of page thumbnails, a grid of bookmarked pages and the outline list.
 * Cells and rows carry their page number as object data, and activating one goes through choose.
 * Switches by button, key or showSegment end in apply, which keeps the segment, the visible stack
 * child, the pressed button and the remembered setting in step. Handlers that need Impl hold a
 * plain pointer to it, so the destructor has to disconnect them; thumbnail callbacks hold a weak
 * one.
 */
#include "NavigationScreen.hpp"

#include <gtk/gtk.h>

#include <map>

#include "ReaderDocument.hpp"
#include "ReaderOptions.hpp"
#include "ThumbnailService.hpp"
#include "bridge/LTNPluginHost.hpp"
#include "platform/GObjectPtr.hpp"
#include "platform/LifeToken.hpp"
#include "platform/SignalScope.hpp"
#include "platform/UserDefaults.hpp"

namespace ltn {

namespace {
constexpr const char* kRememberedModeKey = "NavigationViewLastSelectedMode";
constexpr int kCell = 160;
constexpr int kThumbBox = 128;
}  // namespace

// Falls back to the pages when the remembered segment is not available, so 2 without an outline
// gives Thumbnails, as does a number other than 1 and 2.
NavigationSegment navigationSegment(int remembered, bool bookmarksAvailable, bool outlineAvailable) {
    if (remembered == 1 && bookmarksAvailable) return NavigationSegment::Bookmarks;
    if (remembered == 2 && outlineAvailable) return NavigationSegment::Outline;
    return NavigationSegment::Thumbnails;
}

struct NavigationScreen::Impl {
    NavigationSetup setup;
    GObjectPtr<GtkWidget> root;
    GtkWidget* stack = nullptr;
    GtkWidget* pagesGrid = nullptr;
    GtkWidget* bookmarksGrid = nullptr;
    GtkWidget* segmentButtons[3] = {};
    NavigationSegment segment = NavigationSegment::Thumbnails;
    std::unique_ptr<UserDefaults> defaults;
    SignalScope signals;
    LifeToken<Impl> life{this};
    bool bookmarksAvailable = false, outlineAvailable = false;

    GtkWidget* cellFor(int page);
    void fillGrid(GtkWidget* grid, const std::vector<int>& pages);
    GtkWidget* outlineList();
    // Pages count from 1 and missing object data reads as 0, which the check below drops. onDone
    // is called last, with no use of Impl after it.
    void choose(int page) {
        if (page < 1) return;  // an entry that leads nowhere
        if (setup.gotoPage) setup.gotoPage(page);
        if (setup.onDone) setup.onDone();
    }
    void apply(NavigationSegment s);
};

// The picture starts empty and is filled by the thumbnail callback. The star is fixed here, so a
// changed bookmark needs a new cell.
GtkWidget* NavigationScreen::Impl::cellFor(int page) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    gtk_widget_set_size_request(box, kCell - 16, kCell + 8);
    GtkWidget* picture = gtk_picture_new();
    gtk_widget_set_size_request(picture, kThumbBox, kThumbBox);
    gtk_picture_set_can_shrink(GTK_PICTURE(picture), TRUE);
    gtk_box_append(GTK_BOX(box), picture);
    const std::string label = std::to_string(page) + (setup.document->isBookmarked(page) ? " \u2605" : "");
    gtk_box_append(GTK_BOX(box), gtk_label_new(label.c_str()));
    g_object_set_data(G_OBJECT(box), "ltn-page", GINT_TO_POINTER(page));

    auto weak = life.weak();
    // The callback may come after the cell has left its grid, so it holds its own reference to the
    // picture. That reference is released at its end whether or not a surface came, which balances
    // only if the callback runs exactly once.
    GtkWidget* pictureRef = GTK_WIDGET(g_object_ref(picture));
    const double scale = 1;  // the grid is small; its thumbnails are shared with the reader's cache
    setup.bitmaps->thumbnail(page, kThumbBox, kThumbBox, scale, [weak, pictureRef](SharedSurface s) {
        if (weak && s) {
            const int w = cairo_image_surface_get_width(s.get()), h = cairo_image_surface_get_height(s.get());
            const int stride = cairo_image_surface_get_stride(s.get());
            // g_bytes_new copies the pixels, so the texture does not depend on the surface
            // afterwards. The size uses the stride because cairo may pad its rows.
            GBytes* bytes = g_bytes_new(cairo_image_surface_get_data(s.get()), static_cast<gsize>(stride) * h);
            GdkTexture* texture = gdk_memory_texture_new(w, h, GDK_MEMORY_DEFAULT, bytes, stride);
            g_bytes_unref(bytes);
            gtk_picture_set_paintable(GTK_PICTURE(pictureRef), GDK_PAINTABLE(texture));
            g_object_unref(texture);
        }
        g_object_unref(pictureRef);
    });
    return box;
}

void NavigationScreen::Impl::fillGrid(GtkWidget* grid, const std::vector<int>& pages) {
    while (GtkWidget* child = gtk_widget_get_first_child(grid)) gtk_flow_box_remove(GTK_FLOW_BOX(grid), child);
    for (int page : pages) gtk_flow_box_append(GTK_FLOW_BOX(grid), cellFor(page));
}

// Built even for an empty outline, so that the stack has its third child. Depth shows as indent:
// level 0 starts at 12 pixels, level 2 at 12 + 2 * 10 = 32.
GtkWidget* NavigationScreen::Impl::outlineList() {
    GtkWidget* list = gtk_list_box_new();
    gtk_widget_set_name(list, "navigation-outline");
    for (const auto& entry : setup.outline) {
        GtkWidget* label = gtk_label_new(entry.title.c_str());
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
        gtk_widget_set_margin_start(label, 12 + entry.level * 10);
        gtk_widget_set_margin_top(label, 6);
        gtk_widget_set_margin_bottom(label, 6);
        GtkWidget* row = gtk_list_box_row_new();
        gtk_list_box_row_set_child(GTK_LIST_BOX_ROW(row), label);
        g_object_set_data(G_OBJECT(row), "ltn-page", GINT_TO_POINTER(entry.target.page));
        gtk_list_box_append(GTK_LIST_BOX(list), row);
    }
    signals.connect(list, "row-activated", asCallback(+[](GtkListBox*, GtkListBoxRow* row, gpointer d) {
                        static_cast<Impl*>(d)->choose(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(row), "ltn-page")));
                    }),
                    this);
    return list;
}

// Every switch goes through here, the remembered one at appearance too, so
// the switch and the list always agree.
void NavigationScreen::Impl::apply(NavigationSegment s) {
    // Set before the button is pressed below: that emits "toggled" at once, and the handler calls
    // apply again only when segment differs.
    segment = s;
    // Refilled on each visit, because a long press in the pages grid may have changed the
    // bookmarks meanwhile.
    if (s == NavigationSegment::Bookmarks) {
        std::vector<int> pages(setup.document->bookmarks().begin(), setup.document->bookmarks().end());
        fillGrid(bookmarksGrid, pages);
    }
    // The order follows the segment numbers, and the names must match those given to the stack in
    // the constructor.
    static const char* kPages[] = {"pages", "bookmarks", "outline"};
    gtk_stack_set_visible_child_name(GTK_STACK(stack), kPages[static_cast<int>(s)]);
    if (segmentButtons[static_cast<int>(s)])
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(segmentButtons[static_cast<int>(s)]), TRUE);
    if (defaults) defaults->set(kRememberedModeKey, static_cast<int>(s));
}

// The order of steps matters: stack, grids and buttons exist before the first apply uses them, and
// the "toggled" handlers are connected after it.
NavigationScreen::NavigationScreen(NavigationSetup setup) : impl_(std::make_unique<Impl>()) {
    Impl& d = *impl_;
    d.setup = std::move(setup);
    if (d.setup.host) d.defaults = UserDefaults::host(d.setup.host->appPaths());
    d.bookmarksAvailable = optionIsTrue(d.setup.options, "bookmarks", "enabled");
    d.outlineAvailable = optionIsTrue(d.setup.options, "outline", "enabled") || !d.setup.outline.empty();

    GtkWidget* root = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    d.root = GObjectPtr<GtkWidget>::retain(root);
    gtk_widget_set_name(root, "ltn-navigation");
    gtk_widget_add_css_class(root, "background");

    GtkWidget* bar = gtk_center_box_new();
    gtk_widget_add_css_class(bar, "ltn-reader-bar");
    const std::string doneLabel = optionText(d.setup.options, "navigationView", "closeLabel").value_or("Done");
    GtkWidget* done = gtk_button_new_with_label(doneLabel.c_str());
    gtk_widget_set_name(done, "navigation-done");
    d.signals.connect(done, "clicked", asCallback(+[](GtkButton*, gpointer p) {
                          auto* impl = static_cast<Impl*>(p);
                          if (impl->setup.onDone) impl->setup.onDone();
                      }),
                      &d);
    gtk_center_box_set_start_widget(GTK_CENTER_BOX(bar), done);
    gtk_center_box_set_center_widget(GTK_CENTER_BOX(bar), gtk_label_new(d.setup.title.c_str()));

    GtkWidget* segments = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_add_css_class(segments, "linked");
    const char* labels[] = {"Pages", "Bookmarks", "Outline"};
    const bool available[] = {true, d.bookmarksAvailable, d.outlineAvailable};
    for (int i = 0; i < 3; ++i) {
        if (!available[i]) continue;
        GtkWidget* b = gtk_toggle_button_new_with_label(labels[i]);
        gtk_widget_set_name(b, (std::string("navigation-") + labels[i]).c_str());
        // Pages is always available, so button 0 leads the group. On the first pass its entry is
        // still null, which keeps it from being grouped with itself.
        if (d.segmentButtons[0]) gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(b), GTK_TOGGLE_BUTTON(d.segmentButtons[0]));
        g_object_set_data(G_OBJECT(b), "ltn-segment", GINT_TO_POINTER(i));
        d.segmentButtons[i] = b;
        gtk_box_append(GTK_BOX(segments), b);
    }
    gtk_center_box_set_end_widget(GTK_CENTER_BOX(bar), segments);
    gtk_box_append(GTK_BOX(root), bar);

    d.stack = gtk_stack_new();
    gtk_widget_set_vexpand(d.stack, TRUE);
    auto grid = [&](const char* name) {
        GtkWidget* flow = gtk_flow_box_new();
        gtk_flow_box_set_selection_mode(GTK_FLOW_BOX(flow), GTK_SELECTION_NONE);
        gtk_flow_box_set_homogeneous(GTK_FLOW_BOX(flow), TRUE);
        gtk_flow_box_set_max_children_per_line(GTK_FLOW_BOX(flow), 64);
        gtk_flow_box_set_activate_on_single_click(GTK_FLOW_BOX(flow), TRUE);
        gtk_widget_set_valign(flow, GTK_ALIGN_START);
        d.signals.connect(flow, "child-activated", asCallback(+[](GtkFlowBox*, GtkFlowBoxChild* child, gpointer p) {
                              // gtk_flow_box_append wraps each cell in a GtkFlowBoxChild, so the
                              // page number sits one level down.
                              GtkWidget* cell = gtk_flow_box_child_get_child(child);
                              static_cast<Impl*>(p)->choose(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(cell), "ltn-page")));
                          }),
                          &d);
        // A long press bookmarks or un-bookmarks the page under it.
        GtkGesture* press = gtk_gesture_long_press_new();
        // The factor is 1.6, which with GTK's default long-press time of 500 ms makes 0.8 s.
        gtk_gesture_long_press_set_delay_factor(GTK_GESTURE_LONG_PRESS(press), 0.8 / 0.5);
        gtk_widget_add_controller(flow, GTK_EVENT_CONTROLLER(press));
        d.signals.connect(press, "pressed", asCallback(+[](GtkGestureLongPress* g, double x, double y, gpointer p) {
                              auto* impl = static_cast<Impl*>(p);
                              GtkWidget* flowBox = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(g));
                              GtkFlowBoxChild* child = gtk_flow_box_get_child_at_pos(GTK_FLOW_BOX(flowBox), x, y);
                              if (!child || !impl->bookmarksAvailable) return;
                              const int page = GPOINTER_TO_INT(
                                  g_object_get_data(G_OBJECT(gtk_flow_box_child_get_child(child)), "ltn-page"));
                              impl->setup.document->toggleBookmark(page);
                              // Read before the removal, so that in the pages grid the new cell
                              // with its changed star takes the same place. In the bookmarks grid
                              // the cell is only removed, as a page listed there has just lost its
                              // bookmark.
                              const int index = gtk_flow_box_child_get_index(child);
                              gtk_flow_box_remove(GTK_FLOW_BOX(flowBox), GTK_WIDGET(child));
                              if (flowBox == impl->pagesGrid) gtk_flow_box_insert(GTK_FLOW_BOX(flowBox), impl->cellFor(page), index);
                              // Claiming the sequence keeps the release from also counting as a
                              // tap that opens the page.
                              gtk_gesture_set_state(GTK_GESTURE(g), GTK_EVENT_SEQUENCE_CLAIMED);
                          }),
                          &d);
        GtkWidget* scroller = gtk_scrolled_window_new();
        gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), flow);
        gtk_widget_set_name(flow, (std::string("navigation-grid-") + name).c_str());
        gtk_stack_add_named(GTK_STACK(d.stack), scroller, name);
        return flow;
    };
    d.pagesGrid = grid("pages");
    d.bookmarksGrid = grid("bookmarks");
    GtkWidget* outlineScroller = gtk_scrolled_window_new();
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(outlineScroller), d.outlineList());
    gtk_stack_add_named(GTK_STACK(d.stack), outlineScroller, "outline");
    gtk_box_append(GTK_BOX(root), d.stack);

    std::vector<int> all(static_cast<std::size_t>(d.setup.document->pageCount()));
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i + 1);
    d.fillGrid(d.pagesGrid, all);

    int remembered = 0;
    if (d.defaults)
        if (auto v = d.defaults->get(kRememberedModeKey); v && v->is_number_integer()) remembered = v->get<int>();
    // An empty bookmark list is not shown at opening, though its button is there when the option
    // is on. apply stores the result, so a fallback to the pages replaces the remembered segment.
    d.apply(navigationSegment(remembered, d.bookmarksAvailable && !d.setup.document->bookmarks().empty(),
                              d.outlineAvailable));
    gtk_widget_set_focusable(root, TRUE);
    // Key events reach the controller below only while the focus is inside root, so root takes the
    // focus when it is mapped.
    d.signals.connect(root, "map", asCallback(+[](GtkWidget* w, gpointer) { gtk_widget_grab_focus(w); }), nullptr);
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    gtk_widget_add_controller(root, keys);
    d.signals.connect(keys, "key-pressed",
                      asCallback(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer p) -> gboolean {
                          auto* impl = static_cast<Impl*>(p);
                          // Ctrl+1 to Ctrl+3 pick a segment, Ctrl+2 giving 1 for Bookmarks. A key
                          // whose segment has no button changes nothing but is still consumed.
                          if (!(state & GDK_CONTROL_MASK) || keyval < GDK_KEY_1 || keyval > GDK_KEY_3) return FALSE;
                          const int s = static_cast<int>(keyval - GDK_KEY_1);
                          if (impl->segmentButtons[s]) impl->apply(static_cast<NavigationSegment>(s));
                          return TRUE;
                      }),
                      &d);
    for (auto* b : d.segmentButtons) {
        if (!b) continue;
        d.signals.connect(b, "toggled", asCallback(+[](GtkToggleButton* button, gpointer p) {
                              // In a group the button being released emits "toggled" too; only the
                              // newly pressed one counts.
                              if (!gtk_toggle_button_get_active(button)) return;
                              auto* impl = static_cast<Impl*>(p);
                              const int s = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "ltn-segment"));
                              if (static_cast<int>(impl->segment) != s) impl->apply(static_cast<NavigationSegment>(s));
                          }),
                          &d);
    }
}

// The life token ends first, so a thumbnail arriving later only drops its picture reference.
// Disconnecting matters because a parent may keep the widgets alive after this object, and their
// handlers would then use a freed Impl.
NavigationScreen::~NavigationScreen() {
    impl_->life.end();
    impl_->signals.disconnectAll();
}

GtkWidget* NavigationScreen::widget() const { return impl_->root.get(); }
// Does not check that the segment is offered: the stack switches even without a button, and the
// choice is remembered like a tapped one.
void NavigationScreen::showSegment(NavigationSegment segment) { impl_->apply(segment); }
NavigationSegment NavigationScreen::segment() const { return impl_->segment; }

}  // namespace ltn
