/*
 * Gives the strings under which page, plugin, view and application events are posted and observed,
 * so that poster and observer share one spelling. Each constant's text equals its own name.
 * LTNPlugin subscribes to five of them in its constructor and turns them into virtual hooks; it
 * has no hook for the others.
 */
#pragma once
// Notification names on the process-wide notification centre.
namespace ltn {

inline constexpr const char* LTNPageDidLoadNotification = "LTNPageDidLoadNotification";
// The sender matters here: LTNPlugin runs onReset() only when the sender is its own engine's web
// view, so a post without a sender triggers no reset hook.
inline constexpr const char* LTNPluginResetNotification = "LTNPluginResetNotification";
inline constexpr const char* LTNPluginHandleOpenURLNotification = "LTNPluginHandleOpenURLNotification";
inline constexpr const char* LTNPluginHandleOpenURLWithAppSourceAndAnnotationNotification =
    "LTNPluginHandleOpenURLWithAppSourceAndAnnotationNotification";
inline constexpr const char* LTNViewWillAppearNotification = "LTNViewWillAppearNotification";
inline constexpr const char* LTNViewDidAppearNotification = "LTNViewDidAppearNotification";
inline constexpr const char* LTNViewWillDisappearNotification = "LTNViewWillDisappearNotification";
inline constexpr const char* LTNViewDidDisappearNotification = "LTNViewDidDisappearNotification";
inline constexpr const char* LTNViewWillLayoutSubviewsNotification = "LTNViewWillLayoutSubviewsNotification";
inline constexpr const char* LTNViewDidLayoutSubviewsNotification = "LTNViewDidLayoutSubviewsNotification";
inline constexpr const char* LTNViewWillTransitionToSizeNotification = "LTNViewWillTransitionToSizeNotification";

// The page will say when it is ready for --screenshot, and says so (LanthornBridge).
inline constexpr const char* LTNScreenshotWaitNotification = "LTNScreenshotWaitNotification";
inline constexpr const char* LTNScreenshotReadyNotification = "LTNScreenshotReadyNotification";

// Application lifecycle, posted by the desktop shell on the main thread.
inline constexpr const char* LTNAppWillTerminateNotification = "LTNAppWillTerminateNotification";
inline constexpr const char* LTNAppDidReceiveMemoryWarningNotification = "LTNAppDidReceiveMemoryWarningNotification";
// LTNPlugin has no hook from here on; termination and the memory warning above are the only
// lifecycle events it passes on.
inline constexpr const char* LTNAppWillResignActiveNotification = "LTNAppWillResignActiveNotification";
inline constexpr const char* LTNAppDidBecomeActiveNotification = "LTNAppDidBecomeActiveNotification";
inline constexpr const char* LTNAppWillEnterForegroundNotification = "LTNAppWillEnterForegroundNotification";
inline constexpr const char* LTNAppDidEnterBackgroundNotification = "LTNAppDidEnterBackgroundNotification";

}  // namespace ltn
