#pragma once
// The GTK side of the opaque handles in NativeView.hpp.
#include <gtk/gtk.h>

#include "NativeView.hpp"

namespace ltn {

inline GtkWidget* gtkWidget(NativeView* view) { return reinterpret_cast<GtkWidget*>(view); }
inline NativeView* nativeView(GtkWidget* widget) { return reinterpret_cast<NativeView*>(widget); }
inline GtkWindow* gtkWindow(NativeWindow* window) { return reinterpret_cast<GtkWindow*>(window); }
inline NativeWindow* nativeWindow(GtkWindow* window) { return reinterpret_cast<NativeWindow*>(window); }

}  // namespace ltn
