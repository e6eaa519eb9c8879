// Sampling one table for its column sketches: cells to bytes, the sample query quoted for the
// engine's dialect, binary-like types, source hashes, and the scan itself under a time-out.
#pragma once
#include "common/error.hpp"
#include "common/json.hpp"
#include "query_engine/cancel_token.hpp"
#include "query_engine/records.hpp"
#include "sql/quoting.hpp"
#include "zolan_index/merkle/hash.hpp"
#include "zolan_index/sketch/column_sketch.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth {

class QueryEngine;

inline constexpr std::uint64_t kTopKCapacity = 16;

// A catalogued dataset's table on the engine. The reference is the table's name quoted as one
// identifier (a dotted name stays one identifier) in the engine's dialect.
struct TableTarget {
    std::string table_ref;
    sql::Dialect dialect = sql::Dialect::DuckDb;
    std::vector<ColumnInfo> columns;
    std::shared_ptr<QueryEngine> engine;
};

struct ColumnObservation {
    zolan_index::sketch::ColumnSketch sketch;
    zolan_index::sketch::ColumnFreq freq;
};

// A sample query that failed or timed out: "column-scan execute_query failed: {}".
class ScanFailed : public Error {
public:
    using Error::Error;
};

// null: no value; true/false: "t"/"f"; a number: its JSON text; a string: its bytes; an array or
// object: its compact JSON text.
std::optional<std::string> value_to_bytes(const Json& cell);

// "SELECT {columns} FROM {table_ref} LIMIT {limit}", each column quoted for the dialect, "*"
// when there are none. Throws InvalidInput for a name that cannot be quoted (empty, NUL byte).
std::string build_sample_sql(sql::Dialect dialect, std::string_view table_ref, const std::vector<std::string>& columns,
                             std::uint64_t limit);

// True when the type is binary-like (blob, bytea, binary, geometry, geography, image, raw,
// varbinary anywhere in it, ASCII letters folded): such columns are never sampled.
bool classify_data_type(std::string_view data_type);

// BLAKE3 of "{kind}|{table_ref}|{column}|{data type}|{limit}".
zolan_index::Hash sketch_source_hash(std::string_view sketch_kind, std::string_view table_ref,
                                     const ColumnInfo& column, std::uint64_t sample_limit);

// One sample query over `columns` (in table order), cancelled at `timeout_ms` or when `cancel`
// fires. One observation per result column, in result order. A failure or a time-out throws
// ScanFailed; a cancel by the caller throws QueryCancelled.
std::vector<ColumnObservation> scan_columns_full(const TableTarget& target, const std::vector<ColumnInfo>& columns,
                                                 std::uint64_t sample_limit, std::uint64_t timeout_ms,
                                                 const CancelToken& cancel);

}  // namespace varnoth
