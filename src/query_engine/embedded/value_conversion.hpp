// Turns an embedded-engine result into the shared result record.
//
// Cells keep their full value: integers exact (64-bit values stay JSON integers; HUGEINT and
// decimals go out as exact text), doubles at their shortest round-trip form, NaN and infinities
// as null, dates and times as ISO 8601 text, intervals as ISO 8601 durations, BLOBs as text with
// \xHH escapes for bytes that are not printable ASCII, and lists, structs, maps and unions as
// compact JSON text (a cell itself is never an array or an object). A type with no conversion
// gives "Unsupported type: {type}" in each non-null cell.
#pragma once
#include "query_engine/records.hpp"

#include <duckdb.h>

namespace varnoth::embedded {

// Reads every chunk of a materialised result; column names come from the result even when it
// has no rows.
QueryResult to_query_result(duckdb_result& result);

}  // namespace varnoth::embedded
