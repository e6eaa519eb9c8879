// The rows the result caps keep of a find's documents, taken one document at a time as the cursor
// hands them over, so a find never holds more than the caps keep (and one batch of the driver).
// The rule is the caps' own (result_caps.hpp), counted by their CapCounter: rows are kept in order
// while fewer than the row cap are kept and the kept rows' texts fit the byte cap.
//
// With a select list each document's row is known as it comes. With `*` the columns are the
// fields of the documents kept, so a document with a new field widens every row kept before it
// (a null each); it is kept only when the rows with it, all at that width, still fit. The result
// is then exactly build_result of the documents kept, and a cut's byte total is that of its rows.
#pragma once
#include "query_engine/mongodb/select_subset.hpp"
#include "query_engine/paged_rows.hpp"
#include "query_engine/records.hpp"
#include "query_engine/result_caps.hpp"
#include "query_engine/result_text.hpp"

#include <bson/bson.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace varnoth::mongo {

// The documents of `SELECT *` kept under the caps, their fields held once by name.
class CappedStarRows {
public:
    explicit CappedStarRows(const ResultCaps& caps) : caps_(caps), counter_(caps) {}
    // False once no further document is wanted (this one was not kept, or the row cap is full).
    bool take(const bson_t* document);
    uint64_t bytes_left() const { return counter_.bytes_left(); }
    Capped<QueryResult> finish();

private:
    using Fields = std::vector<std::pair<uint32_t, Json>>;  // (field number, value)

    // The length of a cell's text in a row.
    uint64_t text_length(const Json& value);
    // The texts of `rows` rows of `width` columns whose present values add `present`.
    static uint64_t total_at(uint64_t rows, uint64_t width, int64_t present);

    ResultCaps caps_;
    CapCounter counter_;
    std::map<std::string, uint32_t, std::less<>> field_numbers_;  // by name, numbered as first kept
    std::vector<Fields> rows_;
    std::vector<Json> ids_;  // each kept document's _id, shown while no kept document has a field
    uint64_t ids_total_ = 0;  // the rows' texts while they show only their _id
    int64_t present_ = 0;     // over the values present: their texts' lengths less a null's each
    std::string scratch_;
    CellTextWriter writer_{scratch_};
};

// A find's documents into the rows the caps keep, as QueryResult or ResultText.
template <class Rows>
class CappedDocuments {
public:
    CappedDocuments(const mongo_sql::ParsedSelect& select, const ResultCaps& caps)
        : select_(select), rows_(caps), star_(caps) {}
    bool take(const bson_t* document);
    uint64_t bytes_left() const { return select_.select_all ? star_.bytes_left() : rows_.bytes_left(); }
    Capped<Rows> finish();

private:
    const mongo_sql::ParsedSelect& select_;
    CappedRows<Rows> rows_;
    CappedStarRows star_;
};

}  // namespace varnoth::mongo
