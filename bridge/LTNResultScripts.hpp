#pragma once
// The scripts that hand one plugin result to the page. A result whose payload
// passes a slice is sent as several evaluations: the page collects the parts
// and joins them, so the main loop turns between slices and the web view's
// own copies of a script stay the size of a slice, not of the whole answer.
#include <cstddef>
#include <optional>
#include <string>

#include "LTNPluginResult.hpp"

namespace ltn {

inline constexpr std::size_t kResultSliceBytes = std::size_t{2} << 20;

// How a single-script result calls the page. `Call` is the plain contract:
// "lanthorn.require('lanthorn/exec').nativeCallback(id, status, message,
// keep, 0)". `Array` is for a page side that said it takes
// "lanthorn.nativeResult([id, status, message, keep])": a script of the shape
// path(JSON) is read by the engine's JSON reader instead of being compiled,
// which is most of what a small result costs in the page.
enum class LTNResultForm { Call, Array };

// One result's scripts, in page order: one "nativeCallback" script when the
// payload fits a slice or the page side has not said it joins slices
// (`sliceBytes` 0); otherwise a "nativeCallbackPart" script per slice and a
// closing "nativeCallbackJoined". Slices are cut when they are asked for, so
// only the payload and one slice are held at a time; they end on UTF-8
// character boundaries.
class LTNResultScripts {
public:
    LTNResultScripts(const LTNPluginResult& result, const std::string& callbackId,
                     std::size_t sliceBytes = kResultSliceBytes, LTNResultForm form = LTNResultForm::Call);
    // A ready script that only has to wait its turn.
    explicit LTNResultScripts(std::string script);

    bool sliced() const { return sliced_; }
    // The bytes of the script, or of the payload to slice; before next().
    std::size_t size() const { return text_.size(); }
    // The next script; nothing once all have been handed out.
    std::optional<std::string> next();

private:
    bool sliced_ = false;
    bool done_ = false;
    std::string text_;  // the one script, or the payload to slice
    std::size_t offset_ = 0;
    std::string callbackId_;
    std::string closing_;
    std::size_t sliceBytes_ = kResultSliceBytes;
    LTNResultForm form_ = LTNResultForm::Call;
};

// The single-script form, whatever the size.
std::string resultScript(const LTNPluginResult& result, const std::string& callbackId,
                         LTNResultForm form = LTNResultForm::Call);

}  // namespace ltn
