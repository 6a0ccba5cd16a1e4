#include "JsonRowWriter.hpp"

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <cstdint>

#include "platform/Value.hpp"

namespace ltn {

namespace {
constexpr std::size_t kInitialCapacity = 64 * 1024;

// Appends `s` as the inside of a JSON string; `s` is valid UTF-8.
void appendEscaped(std::string& out, const char* s, std::size_t n) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::size_t run = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s + run, i - run);
        run = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    out.append(s + run, n - run);
}

// appendEscaped and the UTF-8 check in one pass; false (with `out` partly
// written) when `s` is not UTF-8.
bool appendEscapedUtf8(std::string& out, const unsigned char* s, std::size_t n) {
    std::size_t i = 0, run = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c >= 0x80) {
            // Find the end of the non-ASCII stretch and check it as a whole.
            std::size_t end = i + 1;
            while (end < n && s[end] >= 0x80) ++end;
            if (!isValidUtf8(s + i, end - i)) return false;
            i = end;
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        out.append(reinterpret_cast<const char*>(s) + run, i - run);
        appendEscaped(out, reinterpret_cast<const char*>(s) + i, 1);
        run = ++i;
    }
    out.append(reinterpret_cast<const char*>(s) + run, n - run);
    return true;
}

template <typename Number>
void appendNumber(std::string& out, Number n) {
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, n);
    out.append(buffer, r.ptr);
}
}  // namespace

bool isValidUtf8(const unsigned char* s, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        std::size_t extra;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= n) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        static constexpr std::uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

JsonRowWriter::JsonRowWriter(std::string prefix) : text_(std::move(prefix)) {
    text_.reserve(kInitialCapacity);
    text_ += "\"rows\":[";
}

void JsonRowWriter::learnColumns(sqlite3_stmt* s) {
    columnsKnown_ = true;
    const int columns = sqlite3_column_count(s);
    names_.resize(static_cast<std::size_t>(columns));
    for (int i = 0; i < columns; ++i) {
        const char* name = sqlite3_column_name(s, i);
        if (!name) continue;
        std::string& json = names_[static_cast<std::size_t>(i)];
        const std::string_view view(name);
        if (isValidUtf8(reinterpret_cast<const unsigned char*>(name), view.size())) {
            json = '"';
            appendEscaped(json, name, view.size());
            json += '"';
        } else {
            json = dumpJson(Value(std::string(view)));  // with replacement characters, as dictionaries get
        }
    }
}

bool JsonRowWriter::appendValue(sqlite3_stmt* s, int i) {
    switch (sqlite3_column_type(s, i)) {
    case SQLITE_INTEGER: appendNumber(text_, static_cast<std::int64_t>(sqlite3_column_int64(s, i))); return true;
    case SQLITE_FLOAT: {
        const double d = sqlite3_column_double(s, i);
        if (std::isfinite(d)) appendNumber(text_, d);
        else text_ += "null";
        return true;
    }
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        const unsigned char* text = sqlite3_column_text(s, i);
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(s, i));
        if (!text) return false;
        const std::size_t start = text_.size();
        text_ += '"';
        if (!appendEscapedUtf8(text_, text, size)) {
            text_.resize(start);
            return false;
        }
        text_ += '"';
        return true;
    }
    default: text_ += "null"; return true;
    }
}

void JsonRowWriter::add(sqlite3_stmt* s) {
    if (!columnsKnown_) learnColumns(s);
    if (!firstRow_) text_ += ',';
    firstRow_ = false;
    const std::size_t rowStart = text_.size();
    text_ += '[';
    const int columns = static_cast<int>(names_.size());
    bool whole = true;
    for (int i = 0; i < columns && whole; ++i) {
        if (i > 0) text_ += ',';
        whole = !names_[static_cast<std::size_t>(i)].empty() && appendValue(s, i);
    }
    if (whole) {
        text_ += ']';
        return;
    }
    // Some column has no value: this row is an object of those that do.
    text_.resize(rowStart);
    text_ += '{';
    bool first = true;
    for (int i = 0; i < columns; ++i) {
        const std::string& name = names_[static_cast<std::size_t>(i)];
        if (name.empty()) continue;
        const std::size_t before = text_.size();
        if (!first) text_ += ',';
        text_ += name;
        text_ += ':';
        if (appendValue(s, i)) first = false;
        else text_.resize(before);
    }
    text_ += '}';
}

std::string JsonRowWriter::finish() && {
    text_ += "],\"columns\":[";
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (i > 0) text_ += ',';
        text_ += names_[i].empty() ? std::string("null") : names_[i];
    }
    text_ += ']';
    return std::move(text_);
}

}  // namespace ltn
