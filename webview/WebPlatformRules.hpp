#pragma once
// The decisions behind the web platform features of the application's web
// view, kept apart from GTK so they can be tested alone.
#include <string>
#include <vector>

namespace ltn {

class LTNSettings;

// <preference name="CrossOriginIsolated" value="true" />
bool crossOriginIsolatedPreference(const LTNSettings& prefs);

// A URL the page made itself: a data: URL, or a blob: URL of the
// application's origin ("app://localhost"). Download links point at them;
// WebKit never shows a data: URL as a top page, and a blob: page is of the
// application's own origin (without the bridge, which only the
// application's addresses reach).
bool isPageMadeURL(const std::string& url, const std::string& appOrigin);

// Spell-checking languages from the user's locale names, most wanted first
// ("de_DE.UTF-8@euro" → "de_DE"; "C" and "POSIX" dropped; no repeats).
std::vector<std::string> spellCheckingLanguages(const std::vector<std::string>& localeNames);

// A context-menu entry, as far as trimming goes.
struct ContextMenuEntry {
    int stockAction;  // a WebKitContextMenuAction
    bool separator;
};
// Outside developer mode only editing actions (and the inspector, when
// inspection is allowed) stay; separators never lead, trail or repeat.
std::vector<bool> keptContextMenuEntries(const std::vector<ContextMenuEntry>& entries, bool developerMode,
                                         bool inspectorAllowed);

}  // namespace ltn
