#pragma once
// The bars that fade in and out over the document screen's pages.
typedef struct _GtkWidget GtkWidget;

namespace ltn {

// `child` in a revealer that crossfades, shown, at the top or the foot.
GtkWidget* fadingBar(GtkWidget* child, bool atTop);
// A faded bar keeps its place over the page: hidden, clicks go through it
// to the page's links.
void showBar(GtkWidget* bar, bool shown);

}  // namespace ltn
