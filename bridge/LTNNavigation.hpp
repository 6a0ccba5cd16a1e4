#pragma once
#include <optional>
#include <string>

namespace ltn {

// How a navigation started; Other is -1 as plugins expect.
enum class LTNNavigationType : int {
    LinkActivated = 0,
    FormSubmitted = 1,
    BackForward = 2,
    Reload = 3,
    FormResubmitted = 4,
    Other = -1,
};

struct LTNNavigationRequest {
    std::string url;
    std::optional<std::string> mainDocumentURL;
    bool isMainFrame = true;
    bool userGesture = false;
};

}  // namespace ltn
