/*
 * Keeps the bridge's log wording in one place as constants that callers fill in. The order and
 * kind of the placeholders are a contract with each call: "%@" stands for text, "%d" for a whole
 * number and "%f" for a fractional one. A change to a placeholder here needs the same change where
 * the text is used.
 */
#pragma once
// Fixed log texts of the bridge, kept verbatim; printed through ltn::fmt.
namespace ltn::msg {

// Takes the key first, then the default that will apply.
inline constexpr const char* kPreferenceNotDefined =
    "The preference key \"%@\" is not defined and will default to \"%@\"";
inline constexpr const char* kXmlParserFailed = "Failed to initialize XML parser.";

inline constexpr const char* kJsonObjectError = "NSString JSONObject error: %@, Malformed Data: %@";
inline constexpr const char* kClassOrMethodMissing = "ERROR: Classname and/or methodName not found for command.";
inline constexpr const char* kPluginNotFound =
    "ERROR: Plugin '%@' not found, or is not a LTNPlugin. Check your plugin mapping in config.xml.";
// The action comes before the plugin, as in kActionThrew below.
inline constexpr const char* kMethodNotDefined = "ERROR: Method '%@' not defined in Plugin '%@'";
// The name goes in first, then the time in milliseconds as a floating-point number.
inline constexpr const char* kThreadWarning =
    "THREAD WARNING: ['%@'] took '%f' ms. Plugin should use a background thread.";
inline constexpr const char* kMalformedCommand = "ERROR: malformed command (%@); dropped.";
inline constexpr const char* kActionThrew = "ERROR: Action '%@' of Plugin '%@' failed: %@";

// Has no placeholders, so the offending identifier does not appear in the log.
inline constexpr const char* kInvalidCallbackId = "Invalid callback id received by sendPluginResult";

// The class comes first and the plugin name second, the reverse of how a mapping reads.
inline constexpr const char* kPluginClassMissing = "LTNPlugin class %@ (pluginName: %@) does not exist.";
inline constexpr const char* kPendingOperation =
    "Plugin '%@' has a pending operation, memory purge is delayed for didReceiveMemoryWarning.";
inline constexpr const char* kTimerExists = "Timer called '%@' already exists.";
inline constexpr const char* kTimerMissing = "Timer called '%@' does not exist.";
inline constexpr const char* kTimerElapsed = "[LTNTimer][%@] %fms";

inline constexpr const char* kVersionBanner = "Ashgrove Lanthorn native platform version %@ is starting.";
inline constexpr const char* kMultitaskingBanner = "Multi-tasking -> Device: %@, App: %@";
// The slash between the placeholders is supplied here, so the folder is given without one at its
// end.
inline constexpr const char* kStartPageMissing = "ERROR: Start Page at '%@/%@' was not found.";
inline constexpr const char* kConfigurationRead = "Configuration: %@ (%d services mapped)";
inline constexpr const char* kStartPageLoading = "Loading the start page %@";
// Takes the file first and the parser's description second.
inline constexpr const char* kConfigParseError = "ERROR: %@ could not be read to its end: %@. What came before is used.";
inline constexpr const char* kFailedToDelete = "Failed to delete: %@ (error: %@)";

}  // namespace ltn::msg
