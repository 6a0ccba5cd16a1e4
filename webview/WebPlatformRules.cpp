/*
 * Answers questions for the web view from plain values and settings, keeping no state between
 * calls. Two pieces take several steps. Context-menu trimming makes a forward pass that picks
 * entries and a backward pass that clears a trailing separator. The script scanner walks a file's
 * first bytes token by token: small helpers skip blanks and string literals and report back by
 * position, and the caller turns their "cannot tell" into an empty result.
 */
#include "WebPlatformRules.hpp"

#include <webkit/webkit.h>

#include <algorithm>
#include <cctype>

#include "bridge/LTNSettings.hpp"
#include "platform/AsciiCase.hpp"

namespace ltn {

bool crossOriginIsolatedPreference(const LTNSettings& prefs) {
    if (!prefs.lanthornSettingForKey("CrossOriginIsolated")) return false;
    return prefs.lanthornBoolSettingForKey("CrossOriginIsolated", false);
}

bool isPageMadeURL(const std::string& url, const std::string& appOrigin) {
    if (startsWithIgnoringAsciiCase(url, "data:")) return true;
    return !appOrigin.empty() && startsWithIgnoringAsciiCase(url, "blob:" + appOrigin + "/");
}

std::vector<std::string> spellCheckingLanguages(const std::vector<std::string>& localeNames) {
    std::vector<std::string> languages;
    for (const std::string& name : localeNames) {
        // Cutting comes before the tests below, so "C.UTF-8" is dropped as "C" and "de_DE.UTF-8"
        // counts as a repeat of "de_DE". A name with neither mark stays whole.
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
            // A dropped entry leaves the flag alone, so separators around it merge: Copy,
            // separator, dropped entry, separator, Paste keeps only the first separator.
            kept[i] = !lastKeptIsSeparator;
            if (kept[i]) lastKeptIsSeparator = true;
            continue;
        }
        const bool isInspector = e.stockAction == WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT;
        // The inspector is decided first, so developer mode alone does not keep it.
        kept[i] = isInspector ? inspectorAllowed : developerMode || isEditingAction(e.stockAction);
        if (kept[i]) lastKeptIsSeparator = false;
    }
    // No separator at the end.
    for (std::size_t i = entries.size(); i-- > 0;) {
        if (!kept[i]) continue;
        if (!entries[i].separator) break;
        // The forward pass never keeps two separators in a row, so this clears at most one; the
        // next kept entry ends the loop.
        kept[i] = false;
    }
    return kept;
}

namespace {
constexpr std::size_t kUnknown = std::string_view::npos;

bool isLineBreak(std::string_view text, std::size_t at) {
    if (text[at] == '\n' || text[at] == '\r') return true;
    // U+2028 and U+2029 end lines too.
    return text.compare(at, 3, "\xE2\x80\xA8") == 0 || text.compare(at, 3, "\xE2\x80\xA9") == 0;
}

// Past white space and comments from `at`; kUnknown when the text ends inside
// a comment. `lineBreak` tells whether a line ended on the way.
std::size_t skipBlank(std::string_view text, std::size_t at, bool& lineBreak) {
    while (at < text.size()) {
        const char c = text[at];
        if (isLineBreak(text, at)) {
            lineBreak = true;
            // The cast matters where char is signed: there the byte 0xE2 would compare as negative
            // and only one byte of the three would be skipped.
            at += static_cast<unsigned char>(c) == 0xE2 ? 3 : 1;
        } else if (c == ' ' || c == '\t' || c == '\v' || c == '\f') {
            ++at;
        } else if (text.compare(at, 2, "//") == 0) {
            const std::size_t end = text.find_first_of("\r\n", at);
            if (end == kUnknown) return kUnknown;
            // Stops on the line break rather than past it, so the next round records it in
            // `lineBreak`.
            at = end;
        } else if (text.compare(at, 2, "/*") == 0) {
            const std::size_t end = text.find("*/", at + 2);
            if (end == kUnknown) return kUnknown;
            // In JavaScript a block comment that spans lines counts as a line break for ending
            // statements.
            if (text.substr(at, end - at).find_first_of("\r\n") != kUnknown) lineBreak = true;
            at = end + 2;
        } else {
            break;
        }
    }
    return at;
}

// The end of the string literal opening at `at` (past its quote); kUnknown
// when the text ends first, `at` itself when a line ends inside it.
std::size_t stringLiteralEnd(std::string_view text, std::size_t at) {
    const char quote = text[at];
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == quote) {
            return i + 1;
        } else if (text[i] == '\n' || text[i] == '\r') {
            // `at` cannot be mistaken for a real end, which is at least `at` + 2.
            return at;
        }
    }
    return kUnknown;
}
}  // namespace

// `at` moves forward only past complete directives. For "use strict"; followed by a newline and
// foo(), the literal ends at 12, the semicolon moves `at` to 13, and the result is 14, right
// before foo.
std::optional<std::size_t> scriptStatementInsertionPoint(std::string_view head, bool whole) {
    std::size_t at = head.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    if (head.compare(at, 2, "#!") == 0) {
        at = head.find_first_of("\r\n", at);
        if (at == kUnknown) return whole ? std::optional(head.size()) : std::nullopt;
    }
    for (;;) {
        bool lineBreak = false;
        at = skipBlank(head, at, lineBreak);
        if (at == kUnknown) return std::nullopt;
        if (at == head.size()) return whole ? std::optional(at) : std::nullopt;
        if (head[at] != '"' && head[at] != '\'') return at;
        // A string literal: a directive when its statement ends here.
        const std::size_t end = stringLiteralEnd(head, at);
        if (end == kUnknown) return std::nullopt;
        if (end == at) return at;
        // Only breaks after the literal may end its statement, so those met before it are
        // forgotten.
        lineBreak = false;
        const std::size_t next = skipBlank(head, end, lineBreak);
        if (next == kUnknown) return std::nullopt;
        if (next == head.size()) return whole ? std::optional(next) : std::nullopt;
        if (head[next] == ';') {
            at = next + 1;
            continue;
        }
        // A line break ends the statement unless the next token goes on with it.
        std::size_t word = next;
        while (word < head.size() && (std::isalnum(static_cast<unsigned char>(head[word])) || head[word] == '_' ||
                                      head[word] == '$'))
            ++word;
        // A word touching the end of a partial head may be cut short: "in" could be the start of
        // "index".
        if (word == head.size() && !whole) return std::nullopt;
        const std::string_view identifier = head.substr(next, word - next);
        const bool continues = std::string_view("([.+-*/,?=<>&|^%`").find(head[next]) != kUnknown ||
                               identifier == "in" || identifier == "instanceof";
        if (lineBreak && !continues) {
            at = next;
            continue;
        }
        // The literal belongs to a longer expression, so it is no directive and the statement goes
        // in front of it. With "a", a newline and .length, `next` is 4 but the result is 0.
        return at;
    }
}

}  // namespace ltn
