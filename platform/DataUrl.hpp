#pragma once
// "data:[<media type>][;base64],<payload>" split into its parts; decoding
// the payload is left to the caller, which knows the leniency it needs.
#include <optional>
#include <string_view>

namespace ltn {

struct DataUrl {
    std::string_view header;   // between "data:" and the first comma
    std::string_view payload;  // after the first comma, as written
    bool base64 = false;       // the header ends in ";base64" (any case)
};

// Nothing unless the URL starts with "data:" (any case) and has a comma.
std::optional<DataUrl> parseDataUrl(std::string_view url);

}  // namespace ltn
