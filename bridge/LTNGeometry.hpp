#pragma once

namespace ltn {

// Window coordinates in logical pixels.
struct LTNRect {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const LTNRect&, const LTNRect&) = default;
};

}  // namespace ltn
