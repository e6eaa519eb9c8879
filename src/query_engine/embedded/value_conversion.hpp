// Turns an embedded-engine result into the shared result record.
//
// Cells keep their full value: integers exact (64-bit values stay JSON integers; HUGEINT and
// decimals go out as exact text), doubles at their shortest round-trip form, NaN and infinities
// as null, dates and times as ISO 8601 text, intervals as ISO 8601 durations, BLOBs as text with
// \xHH escapes for bytes that are not printable ASCII, and lists, structs, maps and unions as
// compact JSON text (a cell itself is never an array or an object). A type with no conversion
// gives "Unsupported type: {type}" in each non-null cell.
#pragma once
#include "query_engine/column_visitor.hpp"
#include "query_engine/records.hpp"
#include "query_engine/result_caps.hpp"
#include "query_engine/result_text.hpp"

#include <duckdb.h>

#include <cstdint>
#include <optional>

namespace varnoth::embedded {

// Reads the chunks of a materialised result, every one or those holding its first `max_rows`
// rows; column names come from the result even when it has no rows.
QueryResult to_query_result(duckdb_result& result, std::optional<uint64_t> max_rows = std::nullopt);

// The same rows written straight into their JSON text, with no value per cell in between: the
// text is the one to_query_result's record writes.
ResultText to_result_text(duckdb_result& result, std::optional<uint64_t> max_rows = std::nullopt);

// The rows the caps keep, cut and explained as apply_result_caps cuts them, fetched only while rows
// are kept: what is held is the kept rows and one chunk, whatever the rows after them hold.
Capped<QueryResult> to_query_result_capped(duckdb_result& result, const ResultCaps& caps);
Capped<ResultText> to_result_text_capped(duckdb_result& result, const ResultCaps& caps);

// The result's column names, number of rows and first row, each chunk fetched and dropped unread
// past that row.
RowCount count_result_rows(duckdb_result& result);

// The same rows handed to `visitor` column by column, the cells exactly those of to_query_result.
// The chunks are fetched once and kept while the columns are read across them.
void visit_result_columns(duckdb_result& result, std::optional<uint64_t> max_rows, ColumnVisitor& visitor);

}  // namespace varnoth::embedded
