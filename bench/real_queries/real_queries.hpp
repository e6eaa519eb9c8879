// The analyst workload of the real_queries benchmark, shared with the test that checks the app
// answers it as bare DuckDB does: a folder of generated files and a table of queries over them.
#pragma once
#include <duckdb.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace varnoth::bench {

struct RealQuery {
    std::string name;
    std::string sql;   // over the tables the local engine names after the files
    bool returns_rows;  // many rows, cut by the row cap; otherwise a small aggregate answer
};

// Writes into `folder` (which must exist): flights.parquet (`flight_rows` rows: a timestamp, two
// integers, two short texts), carriers.csv (3,000 keyed rows), records.json (a JSON array of
// `flight_rows / 15` records, about 10 MB at the full size), movies.json (field names with
// spaces, a field holding both numbers and texts) and sales.tsv. `con` is any DuckDB connection
// that may write there.
void write_fixture(duckdb_connection con, const std::filesystem::path& folder, uint64_t flight_rows);

const std::vector<RealQuery>& real_queries();

// Views named like the engine's tables over the same files, as a person would write them on a
// bare connection (the readers detect everything themselves).
std::vector<std::string> bare_view_statements(const std::filesystem::path& folder);

// The query as bare DuckDB runs it for a row cap: the cap as a LIMIT.
std::string with_row_cap(const std::string& sql, uint64_t row_cap);

}  // namespace varnoth::bench
