#pragma once
// Writes the rows of a statement straight into compact JSON text for the
// page API: the column names once, then each row as an array of values in
// column order. A row with a column left out (text or blob bytes that are
// not UTF-8) is an object of the columns it has instead. The page turns
// both into the row dictionaries the plugin answers otherwise (a later
// column of the same name wins); non-finite reals are null.
#include <cstddef>
#include <string>
#include <vector>

struct sqlite3_stmt;

namespace ltn {

class JsonRowWriter {
public:
    // The text starts with `prefix`: then come "rows":[...],"columns":[...].
    explicit JsonRowWriter(std::string prefix);
    // Adds the row `statement` stands on.
    void add(sqlite3_stmt* statement);
    // The text so far with both arrays closed; the writer is used up.
    std::string finish() &&;

private:
    void learnColumns(sqlite3_stmt* statement);
    // Appends column i's value; false (and nothing appended) when the column
    // has no text form.
    bool appendValue(sqlite3_stmt* statement, int i);

    std::string text_;
    bool firstRow_ = true;
    bool columnsKnown_ = false;
    std::vector<std::string> names_;  // each column's name as a JSON string, empty when it has none
};

}  // namespace ltn
