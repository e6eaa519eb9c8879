// A result whose rows are already written as their compact JSON text. The polled job views send
// rows as text, so an engine that can write them straight from its own data skips the tree of
// values the result record holds; the text is the one the record would write for the same rows.
#pragma once
#include "common/json.hpp"
#include "query_engine/records.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace varnoth {

struct ResultText {
    std::vector<std::string> columns;
    std::string rows;               // each row's text ("[cell,...]"), separated by commas
    std::vector<size_t> row_ends;   // where each row's text ends in `rows`

    static ResultText from(const QueryResult& result);

    size_t row_count() const { return row_ends.size(); }
    // The length of row i's text.
    size_t row_size(size_t i) const;
    // Marks the end of a row just appended to `rows` (after the comma that separates it).
    void end_row() { row_ends.push_back(rows.size()); }
    void keep_first_rows(size_t n);

    // The same text as QueryResult::write_json of these rows.
    void write_json(std::string& out) const;
    // The same value as QueryResult::to_json of these rows.
    Json to_json() const;
};

}  // namespace varnoth
