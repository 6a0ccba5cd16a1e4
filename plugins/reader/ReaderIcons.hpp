#pragma once
// The toolbar's images: ours, compiled in as resources, with the icon theme's
// symbolic icons standing in when ours cannot be found.
#include <gtk/gtk.h>

namespace ltn {

struct ReaderIcon {
    const char* own;       // a name in our resources
    const char* fallback;  // a symbolic icon of the installed theme
};

inline constexpr ReaderIcon kIconOutline{"ltn-reader-outline-symbolic", "view-grid-symbolic"};
inline constexpr ReaderIcon kIconSinglePage{"ltn-reader-single-symbolic", "view-paged-symbolic"};
inline constexpr ReaderIcon kIconDoublePage{"ltn-reader-double-symbolic", "view-dual-symbolic"};
inline constexpr ReaderIcon kIconCoverPage{"ltn-reader-cover-symbolic", "view-dual-symbolic"};
inline constexpr ReaderIcon kIconMarkN{"ltn-reader-mark-n-symbolic", "non-starred-symbolic"};
inline constexpr ReaderIcon kIconMarkY{"ltn-reader-mark-y-symbolic", "starred-symbolic"};
inline constexpr ReaderIcon kIconEmail{"ltn-reader-email-symbolic", "mail-send-symbolic"};
inline constexpr ReaderIcon kIconPrint{"ltn-reader-print-symbolic", "document-print-symbolic"};
inline constexpr ReaderIcon kIconExport{"ltn-reader-export-symbolic", "document-open-symbolic"};

// Makes our resources known to the display's icon theme (once per display).
void useReaderIcons(GdkDisplay* display);
// Shows `icon` as the button's only content.
void setButtonIcon(GtkButton* button, const ReaderIcon& icon);

}  // namespace ltn
