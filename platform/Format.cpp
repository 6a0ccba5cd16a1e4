#include "Format.hpp"

#include <cinttypes>
#include <cstdio>

namespace ltn {

std::string FormatArg::asObject() const {
    switch (kind_) {
    case Kind::Text: return std::string(text_);
    case Kind::Integer: return std::to_string(integer_);
    case Kind::Real: {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.15g", real_);
        return buf;
    }
    }
    return {};
}

std::string FormatArg::asInteger() const {
    switch (kind_) {
    case Kind::Integer: return std::to_string(integer_);
    case Kind::Real: return std::to_string(static_cast<std::int64_t>(real_));
    case Kind::Text: return std::string(text_);
    }
    return {};
}

std::string FormatArg::asReal() const {
    const double d = kind_ == Kind::Real ? real_ : kind_ == Kind::Integer ? static_cast<double>(integer_) : 0.0;
    if (kind_ == Kind::Text) return std::string(text_);
    char buf[400];
    std::snprintf(buf, sizeof buf, "%f", d);
    return buf;
}

std::string formatArgs(std::string_view format, std::initializer_list<FormatArg> args) {
    std::string out;
    out.reserve(format.size() + 32);
    auto next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c != '%' || i + 1 >= format.size()) {
            out.push_back(c);
            continue;
        }
        const char spec = format[i + 1];
        if (spec == '%') {
            out.push_back('%');
            ++i;
            continue;
        }
        std::size_t consumed = 0;
        enum { Obj, Int, Real, None } kind = None;
        if (spec == '@') kind = Obj, consumed = 1;
        else if (spec == 'd') kind = Int, consumed = 1;
        else if (spec == 'f') kind = Real, consumed = 1;
        else if (spec == 'l' && i + 2 < format.size() && format[i + 2] == 'd') kind = Int, consumed = 2;
        if (kind == None) {
            out.push_back(c);
            continue;
        }
        i += consumed;
        if (next == args.end()) continue;  // a missing argument prints nothing
        const FormatArg& a = *next++;
        out += kind == Obj ? a.asObject() : kind == Int ? a.asInteger() : a.asReal();
    }
    return out;
}

}  // namespace ltn
