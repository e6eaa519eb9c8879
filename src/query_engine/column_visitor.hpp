// Reading a query's answer column by column without a value per cell, for callers that summarise
// an answer rather than keep it (the profiler). Holding millions of cells as JSON values costs far
// more than the engine's own columns; a visitor sees each cell once, in place.
//
// The cells are exactly those execute_query_limited gives for the same SQL: a null, a text, or any
// other value (a boolean or a number; engines outside the embedded one may give arrays or objects).
#pragma once
#include "common/json.hpp"
#include "query_engine/records.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth {

class ColumnVisitor {
public:
    virtual ~ColumnVisitor() = default;
    // Once, before any cell: the answer's column names and how many rows it has.
    virtual void begin(const std::vector<std::string>& columns, uint64_t rows) = 0;
    // The cells of column `index` follow, in row order, until the next begin_column.
    virtual void begin_column(size_t index) = 0;
    virtual void null() = 0;
    // The text is valid during the call only.
    virtual void text(std::string_view value) = 0;
    virtual void value(const Json& value) = 0;
};

// Visits a result already held as rows: the road of engines that cannot hand out their columns.
// Every column the widest row reaches is visited; a row too short for a column gives no cell.
void visit_columns(const QueryResult& result, ColumnVisitor& visitor);

}  // namespace varnoth
