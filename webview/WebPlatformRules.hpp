#pragma once
// The decisions behind the web platform features of the application's web
// view, kept apart from GTK so they can be tested alone.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ltn {

class LTNSettings;

// <preference name="CrossOriginIsolated" value="true" />
bool crossOriginIsolatedPreference(const LTNSettings& prefs);

// A document-start script for the page's world: once the host has decided
// the notification permission (by config.xml or a remembered answer),
// Notification.requestPermission() resolves with that decision at once. WebKit
// takes a request only within a user gesture and refuses one made without,
// even when the answer is known; pages commonly ask once at start-up.
inline constexpr const char* kDecidedPermissionScript = R"JS((function () {
  if (typeof Notification !== 'function' || typeof Notification.requestPermission !== 'function') return;
  var ask = Notification.requestPermission;
  Object.defineProperty(Notification, 'requestPermission', {
    configurable: true, writable: true,
    value: function requestPermission(callback) {
      var decided = Notification.permission;
      if (decided !== 'granted' && decided !== 'denied') return ask.apply(this, arguments);
      var answer = Promise.resolve(decided);
      if (typeof callback === 'function') answer.then(callback);
      return answer;
    }
  });
})();)JS";

// A document-start script for the bridge's world, formatted with the
// application's origin ("app://localhost"): a click on a download link to
// one of the application's own files saves it through a blob: URL. WebKit's
// download path cannot fetch the application's scheme itself ("The URL
// can't be shown"); the blob takes the same road as any other download
// (names, prompt, notification).
inline constexpr const char* kOwnFileDownloadScript = R"JS((function (origin) {
  if (location.origin !== origin) return;
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0) return;
    var link = event.target && event.target.closest && event.target.closest('a[download], area[download]');
    if (!link || !link.href) return;
    var url = new URL(link.href, document.baseURI);
    // Compared by scheme and host: a blob: URL's origin is the page's too.
    if (url.protocol + '//' + url.host !== origin) return;
    event.preventDefault();
    var name = link.getAttribute('download') || decodeURIComponent(url.pathname.split('/').pop());
    fetch(url.href).then(function (response) {
      if (!response.ok) throw new Error(response.status + ' ' + response.statusText);
      return response.blob();
    }).then(function (blob) {
      var save = document.createElement('a');
      save.href = URL.createObjectURL(blob);
      save.download = name;
      save.style.display = 'none';
      document.documentElement.appendChild(save);
      save.click();
      save.remove();
      setTimeout(function () { URL.revokeObjectURL(save.href); }, 60000);
    }).catch(function (error) {
      console.error('Download of ' + url.href + ' failed: ' + error.message);
    });
  });
})(%@);)JS";

// WebKitGTK isolates documents with COOP and COEP only when they come over
// HTTP: on the application's scheme self.crossOriginIsolated stays false,
// though the host gives the application's web processes shared memory.
// Libraries read it to pick their threaded paths, so a cross-origin-isolated
// application's pages (a document-start script) and their workers (this
// statement, put first in every script file the scheme serves) see true
// where shared memory is really there, and only there.
inline constexpr const char* kCrossOriginIsolatedStatement =
    "typeof SharedArrayBuffer==='function'&&self.crossOriginIsolated===false&&"
    "Object.defineProperty(self,'crossOriginIsolated',{value:true,configurable:true,enumerable:true});";

// Where a statement may go first in a script file without changing it: after
// a byte-order mark, comments and a directive prologue ("use strict" stays a
// directive), on the same line so line numbers stay. Nothing when `head` (the
// file's first bytes; `whole` when that is all of it) ends before it could tell.
std::optional<std::size_t> scriptStatementInsertionPoint(std::string_view head, bool whole);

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
