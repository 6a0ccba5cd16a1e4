#pragma once
// Scripts the engine injects at document start, top frame only.
//
// The bridge's message handler lives in an isolated script world. The page
// posts through a small shim in its own world that hands each command to the
// isolated world as a DOM event on the top document; the isolated relay
// forwards it to the handler. Frames of other origins can reach neither the
// shim nor the top document, so they cannot talk to the host.
namespace ltn {

inline constexpr const char* kBridgeWorldName = "lanthorn-bridge";
inline constexpr const char* kBridgeHandlerName = "lanthorn";
inline constexpr const char* kBridgeEventName = "lanthorn:message";

inline constexpr const char* kPageShimScript = R"JS((function () {
  // Text crosses into the relay's world cheaper than a cloned structure.
  var post = function (command) {
    document.dispatchEvent(new CustomEvent('lanthorn:message', { detail: JSON.stringify(command) }));
  };
  var handler = Object.freeze({ postMessage: post });
  var handlers = Object.freeze({ lanthorn: handler });
  if (!window.webkit) {
    Object.defineProperty(window, 'webkit', { value: Object.freeze({ messageHandlers: handlers }) });
  }
})();)JS";

inline constexpr const char* kRelayScript = R"JS((function () {
  var handler = window.webkit.messageHandlers.lanthorn;
  document.addEventListener('lanthorn:message', function (event) {
    if (event.target !== document || typeof event.detail !== 'string') return;
    handler.postMessage(event.detail);
  }, true);
})();)JS";

}  // namespace ltn
