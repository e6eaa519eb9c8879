/*
 * Draws one bounded sample from a table and folds its cells into a column sketch and a frequency
 * summary for each result column. The scan builds a quoted SELECT, runs it under the time-out,
 * turns each cell to bytes and feeds the same value to both summaries. Separate helpers tell which
 * types to leave out and hash the inputs that a sketch depends on. The scan does not filter types
 * itself, so its caller has to drop binary-like columns first.
 */
#include "index_glue/column_scanner.hpp"

#include "query_engine/engine.hpp"
#include "sessions/guardrails.hpp"
#include "zolan_index/fst_index/identifier_index.hpp"

#include <nlohmann/json.hpp>

#include <array>

namespace varnoth {

namespace zs = zolan_index::sketch;

std::optional<std::string> value_to_bytes(const Json& cell) {
    if (cell.is_null()) return std::nullopt;
    if (cell.is_boolean()) return std::string(cell.get<bool>() ? "t" : "f");
    if (cell.is_string()) return cell.get<std::string>();
    // The replace handler matters for text inside arrays and objects: dump would otherwise throw
    // on invalid UTF-8.
    return cell.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string build_sample_sql(sql::Dialect dialect, std::string_view table_ref, const std::vector<std::string>& columns,
                             std::uint64_t limit) {
    std::string list;
    for (const auto& column : columns) {
        if (!list.empty()) list += ", ";
        list += sql::quote_identifier(dialect, column);
    }
    if (list.empty()) list = "*";
    return "SELECT " + list + " FROM " + std::string(table_ref) + " LIMIT " + std::to_string(limit);
}

bool classify_data_type(std::string_view data_type) {
    static constexpr std::array<std::string_view, 8> kBinaryLike = {"blob",     "bytea",     "binary", "geometry",
                                                                      "geography", "image", "raw",    "varbinary"};
    // The search is for a substring, so VARBINARY(16) matches once folded, and LONGBLOB matches
    // through blob.
    const std::string folded = zolan_index::fst_index::fold(data_type);
    for (std::string_view word : kBinaryLike)
        if (folded.find(word) != std::string::npos) return true;
    return false;
}

zolan_index::Hash sketch_source_hash(std::string_view sketch_kind, std::string_view table_ref,
                                     const ColumnInfo& column, std::uint64_t sample_limit) {
    std::string text;
    for (std::string_view part : {sketch_kind, table_ref, std::string_view(column.name),
                                  std::string_view(column.data_type)}) {
        text.append(part);
        text += '|';
    }
    // The limit is hashed too, so sampling 5000 rows instead of 1000 gives every column a new
    // hash.
    text += std::to_string(sample_limit);
    return zolan_index::Hash::of(text);
}

std::vector<ColumnObservation> scan_columns_full(const TableTarget& target, const std::vector<ColumnInfo>& columns,
                                                 std::uint64_t sample_limit, std::uint64_t timeout_ms,
                                                 const CancelToken& cancel) {
    std::vector<std::string> names;
    for (const auto& c : columns) names.push_back(c.name);
    QueryResult result;
    try {
        // Built inside the try, so a column name that cannot be quoted surfaces as ScanFailed, not
        // as InvalidInput.
        const std::string sql = build_sample_sql(target.dialect, target.table_ref, names, sample_limit);
        result = execute_with_timeout(target.engine, sql, sample_limit, timeout_ms, cancel).result;
    } catch (const std::exception& e) {
        // The token tells a caller's cancel from other errors, whatever exception the engine
        // raised for it.
        if (cancel.cancelled()) throw QueryCancelled();
        throw ScanFailed(std::string("column-scan execute_query failed: ") + e.what());
    }

    std::vector<ColumnObservation> observations;
    for (const auto& name : result.columns) {
        std::optional<std::string> type;
        for (const auto& c : columns)
            if (c.name == name) {
                type = c.data_type;
                break;
            }
        observations.push_back({zs::ColumnSketch(name, type), zs::ColumnFreq::with_capacity(name, type, kTopKCapacity)});
    }
    for (const auto& row : result.rows) {
        // The second bound keeps a row longer than the column list from indexing past the
        // observations.
        for (std::size_t i = 0; i < row.size() && i < observations.size(); ++i) {
            const std::optional<std::string> bytes = value_to_bytes(row[i]);
            const zs::Value value = bytes ? zs::Value(*bytes) : std::nullopt;
            observations[i].sketch.observe(value);
            observations[i].freq.observe(value);
        }
    }
    return observations;
}

}  // namespace varnoth
