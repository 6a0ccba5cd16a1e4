#include "WebPlatformRules.hpp"

#include <webkit/webkit.h>

#include <algorithm>

#include "bridge/LTNSettings.hpp"

namespace ltn {

bool crossOriginIsolatedPreference(const LTNSettings& prefs) {
    if (!prefs.lanthornSettingForKey("CrossOriginIsolated")) return false;
    return prefs.lanthornBoolSettingForKey("CrossOriginIsolated", false);
}

bool isPageMadeURL(const std::string& url, const std::string& appOrigin) {
    auto startsWith = [&](const std::string& prefix) {
        return url.size() >= prefix.size() && g_ascii_strncasecmp(url.c_str(), prefix.c_str(), prefix.size()) == 0;
    };
    if (startsWith("data:")) return true;
    return !appOrigin.empty() && startsWith("blob:" + appOrigin + "/");
}

std::vector<std::string> spellCheckingLanguages(const std::vector<std::string>& localeNames) {
    std::vector<std::string> languages;
    for (const std::string& name : localeNames) {
        const std::string language = name.substr(0, name.find_first_of(".@"));
        if (language.empty() || language == "C" || language == "POSIX") continue;
        if (std::find(languages.begin(), languages.end(), language) == languages.end()) languages.push_back(language);
    }
    return languages;
}

namespace {
bool isEditingAction(int action) {
    switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
    case WEBKIT_CONTEXT_MENU_ACTION_BOLD:
    case WEBKIT_CONTEXT_MENU_ACTION_ITALIC:
    case WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
        return true;
    default: return false;
    }
}
}  // namespace

std::vector<bool> keptContextMenuEntries(const std::vector<ContextMenuEntry>& entries, bool developerMode,
                                         bool inspectorAllowed) {
    std::vector<bool> kept(entries.size(), false);
    bool lastKeptIsSeparator = true;  // none may lead
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ContextMenuEntry& e = entries[i];
        if (e.separator) {
            kept[i] = !lastKeptIsSeparator;
            if (kept[i]) lastKeptIsSeparator = true;
            continue;
        }
        const bool isInspector = e.stockAction == WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT;
        kept[i] = isInspector ? inspectorAllowed : developerMode || isEditingAction(e.stockAction);
        if (kept[i]) lastKeptIsSeparator = false;
    }
    // No separator at the end.
    for (std::size_t i = entries.size(); i-- > 0;) {
        if (!kept[i]) continue;
        if (!entries[i].separator) break;
        kept[i] = false;
    }
    return kept;
}

}  // namespace ltn
