// The profile drawn from the engine's streamed columns is byte for byte the one drawn from the
// same sample held as rows: nulls, distinct counts, ranges, ids, time axes, top values with their
// tie order, and the bytes of every text.
#include "memory/temp_dir.hpp"
#include "quality/sampling_profiler.hpp"
#include "query_engine/embedded/local_file_engine.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace varnoth::quality {
namespace {

// The stored text, checked against the whole document written at once.
std::string stored(DataProfile profile) {
    profile.generated_at_iso = "fixed";
    const std::string text = profile.to_stored_text();
    EXPECT_EQ(text, profile.to_json().dump(2, ' ', false, Json::error_handler_t::replace));
    return text;
}

TEST(StreamedProfile, EqualsTheProfileOfTheSameRowsHeld) {
    testing::TempDir folder;
    // A column mixing numbers and words is text; empty cells are nulls; names and values in
    // several scripts.
    std::ofstream(folder / "people.csv")
        << "id,naam,größe,seen,mixed\n"
           "1,Zoë,1.80,2024-01-05,12\n"
           "2,José,,2024-02-10,abc\n"
           "3,李小龍,1.72,,3.5e2\n"
           "4,Zoë,NaN,2023-12-31,\n"
           "5,\"O'Brien, \"\"Pat\"\"\",-0.0,2024-01-05,-7\n";
    LocalFileEngine engine(folder.path());
    // Several chunks of every kind of cell, with nulls, repeated values (ties in the top values)
    // and values that only look like numbers or times.
    engine.session().run_trusted(
        "COPY (SELECT i AS order_id, i % 3 = 0 AS flag, "
        "CASE WHEN i % 4 = 0 THEN NULL ELSE (i % 50) * 0.5 END AS amount, "
        "CASE WHEN i % 9 = 0 THEN 'NaN'::DOUBLE ELSE i::DOUBLE / 7 END AS ratio, "
        "(i % 17)::DECIMAL(6,2) AS price, 'ñ' || (i % 60) AS label, "
        "CASE WHEN i % 5 = 0 THEN NULL ELSE DATE '2024-01-01' + (i % 90)::INTEGER END AS day, "
        "TIMESTAMP '2024-01-01 00:00:00' + to_seconds(i * 37) AS created_ts, uuid() AS row_uuid, "
        "[i % 3, NULL] AS tags, {'k': i % 4} AS meta, (i % 7)::VARCHAR AS digits "
        "FROM range(5000) t(i)) TO '" +
        (folder / "orders.parquet").string() + "' (FORMAT parquet)");
    engine.discover_and_load_files();
    const std::string schema = compact_json(engine.get_schema_info("", ""));

    SampleQuery held = [&](const std::string& sql) { return engine.execute_query_limited(sql, 100000); };
    SampleVisit streamed = [&](const std::string& sql, ColumnVisitor& visitor) {
        engine.visit_query_columns(sql, 100000, visitor);
    };
    for (const DataProfileOptions& options :
         {DataProfileOptions{}, DataProfileOptions{12, 5, 4097}, DataProfileOptions{12, 24, 0}}) {
        const std::string kind(engine.engine_kind());
        const std::string from_rows = stored(build_data_profile(held, schema, "sig", options, kind));
        EXPECT_EQ(stored(build_data_profile(streamed, schema, "sig", options, kind)), from_rows)
            << options.max_columns_per_table << " columns, " << options.sample_rows << " rows";
        EXPECT_EQ(from_rows.find("Profiling failed"), std::string::npos) << from_rows.substr(0, 400);
    }
}

// The stored text is written table by table; it must read as the whole document written at once,
// lossy text, empty lists and a table name that spells the layout's own line included.
TEST(StoredProfile, WrittenTableByTableIsTheWholeDocument) {
    DataProfile profile;
    profile.schema_signature = "sig \"tables\": []";
    profile.generated_at_iso = "2024-01-01T00:00:00+00:00";
    profile.notes = {"a\nnote"};
    stored(profile);  // no tables
    TableProfile odd;
    odd.name = "\n  \"tables\": []";
    ColumnProfile column;
    column.name = "bad \xff byte";
    column.null_rate = std::nan("");
    column.top_values = {{"x\xc3", 2}, {"", 1}};
    column.role_hints = {"id"};
    odd.columns = {column, ColumnProfile{}};
    odd.time_columns = {{"t", "a", std::nullopt, 0.6}};
    profile.tables = {odd, TableProfile{}, odd};
    stored(profile);
}

}  // namespace
}  // namespace varnoth::quality
