#pragma once
// The formatter for fixed log texts and page-visible strings: "%@" (text form
// of a value), "%d" and "%ld" (signed integers), "%f" (six decimals), "%%".
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace ltn {

class FormatArg {
public:
    FormatArg(std::string_view s) : text_(s) {}
    FormatArg(const char* s) : text_(s ? s : "(null)") {}
    FormatArg(const std::string& s) : text_(s) {}
    template <typename T, typename = std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>>
    FormatArg(T i) : kind_(Kind::Integer), integer_(static_cast<std::int64_t>(i)) {}
    FormatArg(bool b) : kind_(Kind::Integer), integer_(b ? 1 : 0) {}
    FormatArg(double d) : kind_(Kind::Real), real_(d) {}
    FormatArg(float f) : kind_(Kind::Real), real_(f) {}

    std::string asObject() const;   // %@
    std::string asInteger() const;  // %d, %ld
    std::string asReal() const;     // %f

private:
    enum class Kind { Text, Integer, Real };
    Kind kind_ = Kind::Text;
    std::string_view text_;
    std::int64_t integer_ = 0;
    double real_ = 0;
};

std::string formatArgs(std::string_view format, std::initializer_list<FormatArg> args);

template <typename... Args>
std::string fmt(std::string_view format, const Args&... args) {
    return formatArgs(format, {FormatArg(args)...});
}

}  // namespace ltn
