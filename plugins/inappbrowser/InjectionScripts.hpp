#pragma once
// The scripts that put code and style into the browser's page. Answers never
// travel through the page: code runs as one evaluation whose own value is
// the answer, and file and style loads are awaited by a function in a
// private script world, which the page can neither see nor replace.
#include <optional>
#include <string>
#include <string_view>

#include "bridge/LTNPluginResult.hpp"
#include "platform/Value.hpp"

namespace ltn {

enum class InjectionKind { ScriptCode, ScriptFile, StyleCode, StyleFile };

// The world the loading functions run in.
inline constexpr const char* kInjectionWorldName = "lanthorn_iab_injection";

// Evaluated in the page's world when nobody waits for an answer.
std::string injectionWithoutAnswer(InjectionKind kind, std::string_view source);
// Code whose value is the JSON text of a one-element array holding the
// source's completion value.
std::string scriptCodeWithAnswer(std::string_view source);
// Body of an async function of one argument, `source`, that resolves once
// the script or style sheet has loaded and rejects when it cannot load.
const char* loadingFunctionBody(InjectionKind kind);

struct InjectionAnswer {
    LTNCommandStatus status = LTNCommandStatus::Ok;
    Value message = Value::array();
};
// The answer to an injection of code, from the JSON text its evaluation
// gave: an array is the result; anything else is a JSON error.
InjectionAnswer answerFromResultText(const std::optional<std::string>& json);

}  // namespace ltn
