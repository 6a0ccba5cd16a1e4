#include "ReaderIcons.hpp"

#include <cstring>

extern "C" GResource* ltn_reader_icons_get_resource(void);

namespace ltn {
namespace {
constexpr const char* kIconPath = "/org/lanthorn/reader/icons";
}

void useReaderIcons(GdkDisplay* display) {
    // Referenced so the linker keeps the object whose constructor registers it.
    if (!display || !ltn_reader_icons_get_resource()) return;
    GtkIconTheme* theme = gtk_icon_theme_get_for_display(display);
    char** paths = gtk_icon_theme_get_resource_path(theme);
    bool known = false;
    for (char** p = paths; p && *p && !known; ++p) known = std::strcmp(*p, kIconPath) == 0;
    g_strfreev(paths);
    if (!known) gtk_icon_theme_add_resource_path(theme, kIconPath);
}

void setButtonIcon(GtkButton* button, const ReaderIcon& icon) {
    // Chosen here, not through a themed icon's name list: the theme would
    // search its own folders for every name before our resources.
    GtkIconTheme* theme = gtk_icon_theme_get_for_display(gtk_widget_get_display(GTK_WIDGET(button)));
    const char* name = gtk_icon_theme_has_icon(theme, icon.own) ? icon.own : icon.fallback;
    gtk_button_set_child(button, gtk_image_new_from_icon_name(name));
    gtk_widget_add_css_class(GTK_WIDGET(button), "image-button");
}

}  // namespace ltn
