/*
 * Builds the JavaScript that puts code, files and styles into a page, and turns the JSON text of
 * an evaluated script back into a command status and message. The source is embedded as an escaped
 * string literal or read from a variable named source, except for code injected without an answer,
 * which is returned as it stands. What scriptCodeWithAnswer wraps in an array is what
 * answerFromResultText later checks for.
 */
#include "InjectionScripts.hpp"

#include "platform/Format.hpp"

namespace ltn {

std::string injectionWithoutAnswer(InjectionKind kind, std::string_view source) {
    const std::string literal = jsStringLiteral(source);
    switch (kind) {
    case InjectionKind::ScriptCode: return std::string(source);
    case InjectionKind::ScriptFile:
        return fmt("(function(d) { var c = d.createElement('script'); c.src = %@; d.body.appendChild(c); })(document)",
                   literal);
    case InjectionKind::StyleCode:
        return fmt("(function(d) { var c = d.createElement('style'); c.innerHTML = %@; d.body.appendChild(c); })(document)",
                   literal);
    case InjectionKind::StyleFile:
        return fmt("(function(d) { var c = d.createElement('link'); c.rel='stylesheet', c.type='text/css'; c.href = %@; "
                   "d.body.appendChild(c); })(document)",
                   literal);
    }
    return {};
}

// The array keeps the result valid JSON even without a value: "1+1" gives the text [2], while a
// source ending in undefined gives [null].
std::string scriptCodeWithAnswer(std::string_view source) {
    // Indirect eval: the source runs as a global script would.
    return fmt("JSON.stringify([(0, eval)(%@)])", jsStringLiteral(source));
}

const char* loadingFunctionBody(InjectionKind kind) {
    switch (kind) {
    case InjectionKind::ScriptFile:
        return "return new Promise(function (resolve, reject) {"
               " var c = document.createElement('script'); c.src = source;"
               " c.onload = function () { resolve(); };"
               " c.onerror = function () { reject(new Error('could not load ' + source)); };"
               " (document.body || document.documentElement).appendChild(c); });";
    // No promise is returned here, so the awaited call resolves as soon as the element is in the
    // page.
    case InjectionKind::StyleCode:
        // A style element's sheet is parsed when it is inserted.
        return "var c = document.createElement('style'); c.textContent = source;"
               " (document.body || document.documentElement).appendChild(c);";
    case InjectionKind::StyleFile:
        return "return new Promise(function (resolve, reject) {"
               " var c = document.createElement('link'); c.rel = 'stylesheet'; c.type = 'text/css'; c.href = source;"
               " c.onload = function () { resolve(); };"
               " c.onerror = function () { reject(new Error('could not load ' + source)); };"
               " (document.body || document.documentElement).appendChild(c); });";
    case InjectionKind::ScriptCode: break;
    }
    return "";
}

// Missing text, text that does not parse and JSON other than an array all give JsonError with a
// null message.
InjectionAnswer answerFromResultText(const std::optional<std::string>& json) {
    if (!json) return {LTNCommandStatus::JsonError, nullptr};
    JsonParseResult parsed = parseJson(*json);
    if (!parsed.value || !parsed.value->is_array()) return {LTNCommandStatus::JsonError, nullptr};
    return {LTNCommandStatus::Ok, std::move(*parsed.value)};
}

}  // namespace ltn
