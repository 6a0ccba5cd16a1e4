/*
 * Appends each stepped row straight to one growing string, so no value tree is built on the way.
 * The first add reads the column names, later rows reuse them, and finish closes the text with the
 * name list. A row is tried as an array first; at the first column that cannot be written, the
 * text is cut back and the row is written again as an object.
 */
#include "JsonRowWriter.hpp"

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <cstdint>

#include "platform/Utf8.hpp"
#include "platform/Value.hpp"

namespace ltn {

namespace {
constexpr std::size_t kInitialCapacity = 64 * 1024;

template <typename Number>
void appendNumber(std::string& out, Number n) {
    // Enough for both types used here, so the error code needs no look: the lowest 64-bit integer
    // takes 20 characters, a double in shortest form at most 24. A whole real such as 1.0 comes
    // out as 1.
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, n);
    out.append(buffer, r.ptr);
}
}  // namespace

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
        if (isValidUtf8(view)) {
            json = '"';
            appendJsonEscaped(json, view);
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
        // Asked after sqlite3_column_text, which may convert the value, so this is the length of
        // the UTF-8 text.
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(s, i));
        if (!text) return false;
        const std::size_t start = text_.size();
        text_ += '"';
        if (!appendJsonEscaped(text_, std::string_view(reinterpret_cast<const char*>(text), size), true)) {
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
    // Taken after the comma, so a row given up halfway keeps its separator. With columns a and b,
    // 1 in a and bad bytes in b, "[1," is cut and {"a":1} replaces it.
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
    // If no row was added, the names were never read and this list is empty. The brace opened by a
    // prefix stays open, so the caller can append members.
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (i > 0) text_ += ',';
        text_ += names_[i].empty() ? std::string("null") : names_[i];
    }
    text_ += ']';
    return std::move(text_);
}

}  // namespace ltn
