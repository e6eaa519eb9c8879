// The sampling profiler: one "SELECT cols FROM t LIMIT n" per table on the active engine, every
// statistic computed from the returned rows. A table whose sample fails is kept with its schema
// columns and a note; the run goes on.
#pragma once
#include "common/json.hpp"
#include "query_engine/column_visitor.hpp"
#include "query_engine/records.hpp"
#include "quality/profile_document.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth {
class QueryEngine;
}

namespace varnoth::quality {

struct DataProfileOptions {
    uint64_t max_tables = 12;
    uint64_t max_columns_per_table = 24;
    uint64_t sample_rows = 1000;
};

// Runs one sample statement; throws with the engine's (or the time-out's) message.
using SampleQuery = std::function<QueryResult(const std::string& sql)>;
// The same, handing the answer to `visitor` column by column instead of holding its rows.
using SampleVisit = std::function<void(const std::string& sql, ColumnVisitor& visitor)>;

// The whole text as a decimal float (sign, fraction, exponent, inf and nan allowed; no spaces).
std::optional<double> parse_number_text(std::string_view text);

// The engine kind the schema text names ("engine_kind" member), if any.
std::optional<std::string> engine_kind_of(std::string_view schema_json);

// The identifier as one quoted name in the dialect of the engine kind (generic when none).
std::string quote_ident(const std::optional<std::string>& engine_kind, std::string_view identifier);

// The statement that samples one table.
std::string sample_statement(const std::optional<std::string>& engine_kind, const TableInfo& table,
                             const DataProfileOptions& options);

std::vector<std::string> role_hints_for(std::string_view column_name, std::string_view data_type);

// Profiles the tables of the schema text; throws the schema reader's message when it is unreadable
// (before any query). `runs_on` is the kind of the engine the samples run on: its dialect quotes
// the names. The schema text's kind is only recorded: a caller's text, which may describe another
// source, never picks how names are quoted in SQL that this engine runs.
DataProfile build_data_profile(const SampleVisit& visit, std::string_view schema_json,
                               const std::string& schema_signature, const DataProfileOptions& options,
                               const std::optional<std::string>& runs_on);
DataProfile build_data_profile(const SampleQuery& query, std::string_view schema_json,
                               const std::string& schema_signature, const DataProfileOptions& options,
                               const std::optional<std::string>& runs_on);

struct ColumnStats;

// One table's profile drawn from its sample as the engine hands it over, one column at a time, so
// only that column's counts are held. Answer columns are matched to the table's by position.
class TableSampler final : public ColumnVisitor {
public:
    TableSampler(const TableInfo& table, const DataProfileOptions& options);
    ~TableSampler() override;

    void begin(const std::vector<std::string>& columns, uint64_t rows) override;
    void begin_column(size_t index) override;
    void null() override;
    void text(std::string_view value) override;
    void value(const Json& value) override;

    // The profile, once every cell was handed over.
    TableProfile finish();

private:
    void finish_columns_before(size_t index);

    TableProfile profile_;
    uint64_t rows_ = 0;
    size_t next_ = 0;  // the first column not finished yet
    std::unique_ptr<ColumnStats> stats_;
    std::string scratch_;    // a cell's compact JSON while it is counted
    CellTextWriter writer_;  // writes into scratch_
};

// One table from its sampled rows (exposed so the statistics can be checked without an engine).
TableProfile profile_rows(const TableInfo& table, const DataProfileOptions& options, const QueryResult& sample);

}  // namespace varnoth::quality
