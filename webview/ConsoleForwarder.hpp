#pragma once
// --console: the page's console messages, uncaught exceptions and unhandled
// promise rejections, as log lines "console.<level> <url>:<line>: <text>".
// WebKitGTK has no signal for a page's own console, so a document-start
// script in the page's world wraps console and listens for "error" and
// "unhandledrejection"; it hands each message as JSON text to a relay in the
// bridge's isolated world (as the bridge's shim does), which posts it to the
// "lanthornConsole" handler. Top frame only: frames of other origins keep
// their console to themselves.
#include <optional>
#include <string>
#include <string_view>

namespace ltn {

inline constexpr const char* kConsoleHandlerName = "lanthornConsole";

inline constexpr const char* kConsolePageScript = R"JS((function () {
  var busy = false;
  var post = function (message) {
    document.dispatchEvent(new CustomEvent('lanthorn:console', { detail: JSON.stringify(message) }));
  };
  // The first frame of a stack that is not this script's.
  function where(stack) {
    var lines = String(stack || '').split('\n');
    for (var i = 0; i < lines.length; i++) {
      var m = /@(.+):(\d+):\d+$/.exec(lines[i]);
      if (m && m[1].indexOf('user-script') !== 0) return { url: m[1], line: Number(m[2]) };
    }
    return { url: '', line: 0 };
  }
  function describe(value) {
    if (typeof value === 'string') return value;
    if (value instanceof Error) return String(value);
    try {
      var json = JSON.stringify(value);
      return json === undefined ? String(value) : json;
    } catch (e) {
      return String(value);
    }
  }
  // Whatever the page's values do while being described, nothing comes back here.
  function forward(level, values, at) {
    if (busy) return;
    busy = true;
    try {
      var text = Array.prototype.map.call(values, describe).join(' ');
      post({ level: level, text: text.length > 16384 ? text.slice(0, 16384) + '\u2026' : text, url: at.url, line: at.line });
    } catch (e) {
      /* a page value that cannot be described is not worth an error of ours */
    } finally {
      busy = false;
    }
  }
  ['log', 'info', 'warn', 'error', 'debug'].forEach(function (level) {
    var original = console[level];
    if (typeof original !== 'function') return;
    console[level] = function () {
      forward(level, arguments, busy ? null : where(new Error().stack));
      return original.apply(this, arguments);
    };
  });
  window.addEventListener('error', function (event) {
    var what = event.error !== undefined && event.error !== null ? describe(event.error) : event.message;
    forward('error', ['Uncaught ' + what], { url: event.filename || '', line: event.lineno || 0 });
  });
  window.addEventListener('unhandledrejection', function (event) {
    var reason = event.reason;
    var at = reason && typeof reason.stack === 'string' ? where(reason.stack) : { url: '', line: 0 };
    forward('error', ['Unhandled promise rejection: ' + describe(reason)], at);
  });
})();)JS";

inline constexpr const char* kConsoleRelayScript = R"JS((function () {
  var handler = window.webkit.messageHandlers.lanthornConsole;
  document.addEventListener('lanthorn:console', function (event) {
    if (event.target !== document || typeof event.detail !== 'string') return;
    handler.postMessage(event.detail);
  }, true);
})();)JS";

struct ConsoleMessage {
    std::string level;  // log, info, warn, error or debug
    std::string text;
    std::string url;
    long line = 0;
};

// Nothing for text that is not a console message.
std::optional<ConsoleMessage> parseConsoleMessage(std::string_view json);

// A refused request to another origin, as far as the page's text tells it:
// fetch rejects with a TypeError "Load failed" (WebKit) or "Failed to
// fetch", XHR errors name access control.
bool looksLikeRefusedCrossOrigin(const ConsoleMessage& message);

// The log line. `appPage`: the message comes from the application's own
// page, whose requests to other origins need CORS, which earns a hint.
std::string consoleLine(const ConsoleMessage& message, bool appPage);

}  // namespace ltn
