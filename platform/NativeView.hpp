#pragma once
// Toolkit objects as they cross code that must not know the toolkit: the
// bridge sees typed, opaque handles; the GTK side converts them with
// GtkNativeView.hpp.
namespace ltn {

// A widget: a web view, or a screen a plugin presents.
struct NativeView;
// A top-level window: the parent of dialogs.
struct NativeWindow;

}  // namespace ltn
