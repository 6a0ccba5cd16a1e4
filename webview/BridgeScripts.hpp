#pragma once
// Scripts the engine injects at document start, top frame only.
//
// The bridge's message handler lives in an isolated script world. The page
// posts through a small shim in its own world that hands each command to the
// isolated world as a DOM event on the top document; the isolated relay
// forwards it to the handler. Frames of other origins can reach neither the
// shim nor the top document, so they cannot talk to the host.
#include <string>
#include <string_view>

namespace ltn {

inline constexpr const char* kBridgeWorldName = "lanthorn-bridge";
inline constexpr const char* kBridgeHandlerName = "lanthorn";
inline constexpr const char* kBridgeEventName = "lanthorn:message";

inline constexpr const char* kPageShimScript = R"JS((function () {
  // Text crosses into the relay's world cheaper than a cloned structure.
  // One event, initialised again for each command, spares making it and its
  // wrapper in both worlds every time; a command posted while it is being
  // dispatched (by a page's listener of it) gets an event of its own.
  var type = 'lanthorn:message';
  var spare = new CustomEvent(type);
  var dispatching = false;
  var post = function (command) {
    var text = JSON.stringify(command);
    if (dispatching) {
      document.dispatchEvent(new CustomEvent(type, { detail: text }));
      return;
    }
    spare.initCustomEvent(type, false, false, text);
    dispatching = true;
    try {
      document.dispatchEvent(spare);
    } finally {
      dispatching = false;
    }
  };
  var handlers = { lanthorn: Object.freeze({ postMessage: post }) };
  // The alternative engine also takes "stopScroll"; its message carries nothing.
  var stopScroll = false;
  if (stopScroll) {
    handlers.stopScroll = Object.freeze({ postMessage: function () {
      document.dispatchEvent(new CustomEvent('lanthorn:stopScroll'));
    } });
  }
  handlers = Object.freeze(handlers);
  if (!window.webkit) {
    Object.defineProperty(window, 'webkit', { value: Object.freeze({ messageHandlers: handlers }) });
  }
})();)JS";

// The page's shim, offering the "stopScroll" handler too when asked.
inline std::string pageShimScript(bool stopScroll) {
    std::string script = kPageShimScript;
    if (stopScroll) {
        constexpr std::string_view off = "var stopScroll = false;";
        script.replace(script.find(off), off.size(), "var stopScroll = true;");
    }
    return script;
}

inline constexpr const char* kStopScrollHandlerName = "stopScroll";
inline constexpr const char* kStopScrollRelayScript = R"JS((function () {
  var handler = window.webkit.messageHandlers.stopScroll;
  document.addEventListener('lanthorn:stopScroll', function (event) {
    if (event.target === document) handler.postMessage(null);
  }, true);
})();)JS";

inline constexpr const char* kRelayScript = R"JS((function () {
  var handler = window.webkit.messageHandlers.lanthorn;
  document.addEventListener('lanthorn:message', function (event) {
    if (event.target !== document || typeof event.detail !== 'string') return;
    handler.postMessage(event.detail);
  }, true);
})();)JS";

// Runs in the bridge's world: tells the host when an editable element of the
// top document takes or loses the focus, for the on-screen keyboard stand-in.
// Moving from one field to another reports nothing.
inline constexpr const char* kFocusHandlerName = "lanthornFocus";
inline constexpr const char* kFocusScript = R"JS((function () {
  var handler = window.webkit.messageHandlers.lanthornFocus;
  var NOT_TEXT = ['button', 'checkbox', 'color', 'file', 'hidden', 'image', 'radio', 'range', 'reset', 'submit'];
  function editable(e) {
    if (!e || e.nodeType !== 1) return false;
    if (e.isContentEditable) return true;
    if (e.disabled || e.readOnly) return false;
    if (e.tagName === 'TEXTAREA') return true;
    return e.tagName === 'INPUT' && NOT_TEXT.indexOf(String(e.type || 'text').toLowerCase()) < 0;
  }
  var focused = false;
  function report(value) {
    if (value === focused) return;
    focused = value;
    handler.postMessage(value);
  }
  document.addEventListener('focusin', function (event) { report(editable(event.target)); }, true);
  document.addEventListener('focusout', function (event) {
    if (!editable(event.relatedTarget)) report(false);
  }, true);
  window.addEventListener('pagehide', function () { report(false); });
})();)JS";

}  // namespace ltn
