// Sketch rebuilds on the real embedded engine over CSV and Parquet files, and on scripted
// engines for failures, time-outs, renamed result columns and the command's errors.
#include "index_glue/column_scanner.hpp"
#include "index_glue/materialize_sketches.hpp"
#include "query_engine/embedded/local_file_engine.hpp"
#include "query_engine_embedded/embedded_fixtures.hpp"
#include "sessions/fake_engine.hpp"
#include "support/error_of.hpp"
#include "zolan_index/engine_fixture.hpp"

#include <thread>

namespace varnoth::testing {
namespace {

// Checks the path from a sampled cell to a stored sketch: how values become bytes, which SELECT is
// sent, which hash marks a column fresh, and what a rebuild reports and stores. The fixture tests
// first register catalog datasets and an engine, then run a rebuild and compare its counts, the
// SQL the engine received and the rows read back. Several tests run more than one rebuild on the
// same stored rows, so their order matters: a later run finds columns fresh because an earlier one
// stored them.
SchemaInfo schema_of(std::vector<TableInfo> tables) { return SchemaInfo{std::move(tables), {}}; }
ColumnInfo col(const std::string& name, const std::string& type = "VARCHAR") { return ColumnInfo{name, type, true, {}, {}}; }

TEST(ColumnScanner, CellsQueriesTypesAndHashes) {
    // Strings go in without their JSON quotes, while arrays and objects keep their compact JSON
    // text and key order. The string "null" is thus four bytes of data, and a JSON null on the
    // line after the loop has no bytes at all.
    const std::pair<Json, const char*> cells[] = {
        {Json(true), "t"},          {Json(false), "f"},         {Json(42), "42"},
        {Json(-7), "-7"},           {Json(1.0), "1.0"},         {Json(0.1), "0.1"},
        {Json("null"), "null"},     {Json("é"), "é"},           {Json::parse(R"({"b":1,"a":[1,2]})"), R"({"b":1,"a":[1,2]})"},
    };
    for (const auto& [cell, bytes] : cells) EXPECT_EQ(value_to_bytes(cell), std::optional<std::string>(bytes)) << cell.dump();
    EXPECT_EQ(value_to_bytes(Json(nullptr)), std::nullopt);

    // The table arrives already quoted and is copied as it is, while column names are quoted here
    // by dialect: DuckDB doubles an inner quote, BigQuery puts a backslash before an inner
    // backtick. An empty column list selects everything.
    EXPECT_EQ(build_sample_sql(sql::Dialect::DuckDb, "\"t\"", {"a", "we\"ird"}, 5), R"(SELECT "a", "we""ird" FROM "t" LIMIT 5)");
    EXPECT_EQ(build_sample_sql(sql::Dialect::BigQuery, "`sales.orders`", {"a`b"}, 0), "SELECT `a\\`b` FROM `sales.orders` LIMIT 0");
    EXPECT_EQ(build_sample_sql(sql::Dialect::PostgreSql, "\"t\"", {}, 10), "SELECT * FROM \"t\" LIMIT 10");

    for (const char* binary : {"BLOB", "bytea", "VARBINARY(16)", "GEOMETRY", "geography", "IMAGE", "LONG RAW", "BINARY"})
        EXPECT_TRUE(classify_data_type(binary)) << binary;
    // An empty type name counts as plain, so a column whose type is unknown is still sampled.
    for (const char* plain : {"VARCHAR", "INTEGER", "BOOLEAN", "TIMESTAMP", ""}) EXPECT_FALSE(classify_data_type(plain)) << plain;

    const ColumnInfo c = col("a", "INT");
    // Kind, table, column, type and sample limit are joined by "|" before hashing. A change in one
    // of them gives another hash, which is why a new sample limit makes a stored column stale.
    EXPECT_EQ(sketch_source_hash("hll", "\"t\"", c, 100), zolan_index::Hash::of("hll|\"t\"|a|INT|100"));
    EXPECT_NE(sketch_source_hash("hll", "\"t\"", c, 100), sketch_source_hash("count_min", "\"t\"", c, 100));
}

class SketchRebuild : public SketchTest {};

TEST_F(SketchRebuild, CsvAndParquetOnTheEmbeddedEngine) {
    TempFolder folder;
    // The empty name in row 2 is read as null, so `name` holds one distinct value, "ann", seen
    // twice, and one null among three rows.
    write_text(folder / "orders.csv", "id,name,active\n1,ann,true\n2,,false\n3,ann,true\n");
    bare_duckdb("COPY (SELECT i AS id, ('x' || i)::BLOB AS payload, i % 3 AS bucket FROM range(50) t(i)) TO '" +
                (folder / "events.parquet").string() + "' (FORMAT parquet)");
    dataset("d_orders", "orders");
    dataset("d_events", "events");
    dataset("d_missing", "nope");
    auto local = std::make_shared<LocalFileEngine>(folder.path());
    local->discover_and_load_files();
    auto engine = use(local);

    // The binary Parquet column is never sampled; the unknown dataset is skipped.
    EXPECT_EQ(counts(rebuild({})), report_counts(3, 1, 5, 0, 10, 0));
    auto sql = engine->statements();
    // Sorted, so the check holds whichever dataset was sampled first.
    std::sort(sql.begin(), sql.end());
    EXPECT_EQ(sql, (std::vector<std::string>{R"(SELECT "id", "bucket" FROM "events" LIMIT 100000)",
                                             R"(SELECT "id", "name", "active" FROM "orders" LIMIT 100000)"}));
    auto orders = stored("d_orders");
    EXPECT_EQ(orders["name"].first.dump(),
              R"({"column":"name","data_type":"Utf8","ndv_estimate":1,"null_count":1,"total_count":3,"null_freq":0.3333333333333333})");
    EXPECT_EQ(orders["name"].second["top_values"].dump(), R"([{"value_preview":"ann","count_estimate":2}])");
    EXPECT_EQ(orders["active"].first["ndv_estimate"], 2);  // "t" and "f"
    // `i % 3` over 50 rows yields 0, 1 and 2.
    EXPECT_EQ(stored("d_events")["bucket"].first["ndv_estimate"], 3);
    EXPECT_EQ(stored("d_events").count("payload"), 0u);
    // Five columns with two sketches apiece: two from the Parquet file and three from the CSV
    // file.
    EXPECT_EQ(ok("workspace_sketches_health", {{"workspaceId", "w"}}).dump(), R"({"workspace_id":"w","sketch_count":10})");

    // A second run queries nothing; force, or another sample limit, samples every column again.
    engine->clear();
    // A null `force` counts as not set, so the five columns are reported as fresh and no sketch is
    // written.
    EXPECT_EQ(counts(rebuild({{"force", nullptr}})), report_counts(3, 1, 0, 5, 0, 0));
    EXPECT_TRUE(engine->statements().empty());
    EXPECT_EQ(counts(rebuild({{"force", true}})), report_counts(3, 1, 5, 0, 10, 0));
    EXPECT_EQ(engine->statements().size(), 2u);
    // Zero is a valid limit, not a request for the default. The query still runs and names its
    // columns, so sketches of no rows are stored, with a null frequency of 0.0 instead of a
    // division by zero.
    EXPECT_EQ(counts(rebuild({{"sampleLimit", 0}})), report_counts(3, 1, 5, 0, 10, 0));
    EXPECT_EQ(stored("d_orders")["id"].first.dump(),
              R"({"column":"id","data_type":"Int64","ndv_estimate":0,"null_count":0,"total_count":0,"null_freq":0.0})");
    // The last seven characters tell the limits apart: the default limit would end in " 100000".
    EXPECT_EQ(engine->statements().back().substr(engine->statements().back().size() - 7), "LIMIT 0");
    // Still ten after three runs that wrote sketches: a rebuild replaces a column's rows and does
    // not add to them.
    EXPECT_EQ(ok("workspace_sketches_health", {{"workspaceId", "w"}})["sketch_count"], 10);
    EXPECT_EQ(ok("workspace_sketches_health", {{"workspaceId", "other"}})["sketch_count"], 0);
}

TEST_F(SketchRebuild, FailedScansTimeOutsAndDamagedRows) {
    dataset("d_good", "good");
    dataset("d_bad", "bad");
    dataset("d_slow", "slow");
    // The quoted table name in the SQL picks the outcome: an error for "bad", a wait that ends
    // when the token is cancelled for "slow", and two rows for the rest.
    auto fake = std::make_shared<FakeEngine>("duckdb", [](std::string_view sql, const CancelToken& cancel) {
        if (sql.find("\"bad\"") != std::string_view::npos) throw Error("Catalog Error: no such table");
        if (sql.find("\"slow\"") != std::string_view::npos) return wait_until_cancelled(cancel);
        return QueryResult::make({"a", "b"}, {{Json(1), Json("x")}, {Json(2), nullptr}});
    });
    // All three datasets get the same columns and engine, so the results differ by query outcome
    // alone.
    const TableResolver resolver = [&](const memory::CatalogDatasetRow& d) -> std::optional<TableTarget> {
        return TableTarget{"\"" + d.name + "\"", sql::Dialect::DuckDb, {col("a", "INT"), col("b")}, fake};
    };
    SketchRunOptions options;
    options.timeout_ms = 100;
    // The time-out and the failing query each skip their dataset only.
    const auto report = materialize_workspace_sketches(*kb_, "w", options, resolver);
    // Three datasets, none unresolved; the two columns of `d_good` give four sketches, and the
    // other two datasets are the two failures.
    EXPECT_EQ(counts(report.to_json()), report_counts(3, 0, 2, 0, 4, 2));
    EXPECT_EQ(stored("d_good")["b"].first["null_count"], 1);

    // A cancel by the caller ends the run instead.
    options.force = true;
    options.cancel.cancel();
    // The token is cancelled before the run starts, and the cancel comes out as an exception
    // instead of being counted as a failure in a report.
    EXPECT_EQ(error_of([&] { materialize_workspace_sketches(*kb_, "w", options, resolver); }), "Query cancelled");

    // A damaged blob fails its dataset's listing of that kind only.
    kb_->acquire()->execute("UPDATE column_sketches SET sketch_blob = x'0100' WHERE sketch_kind = 'hll' AND column_name = 'a'");
    // Two bytes cannot hold even the eight-byte length that opens a blob.
    EXPECT_EQ(error_of([&] { list_column_sketches_for_dataset(*kb_, "w", "d_good"); }),
              "failed to deserialize column sketch: unexpected end of blob");
    EXPECT_EQ(list_column_freqs_for_dataset(*kb_, "w", "d_good").size(), 2u);
}

TEST_F(SketchRebuild, ResultColumnsInAnotherCaseAreStoredByPosition) {
    dataset("d", "t");
    use(std::make_shared<FakeEngine>(
        "trino",
        [](std::string_view, const CancelToken&) {
            // The names differ in case from the schema's, and no types are given, so the stored
            // data type is the schema's "INT".
            return QueryResult::make({"ID", "NAME", "other"}, {{Json(1), Json(2), Json(3)}});
        },
        [] { return schema_of({TableInfo{"t", {col("id", "INT"), col("name"), col("extra")}}}); }));
    // "other" is not "extra" in another case: it is dropped and "extra" stays stale.
    EXPECT_EQ(counts(rebuild({})), report_counts(1, 0, 2, 0, 4, 0));
    const auto rows = stored("d");
    EXPECT_EQ(rows.at("id").first["data_type"], "INT");
    EXPECT_EQ(rows.at("name").second["top_values"][0]["value_preview"], "2");
    // The counts are unsigned, so a zero sum means that none of the three names was stored.
    EXPECT_EQ(rows.count("extra") + rows.count("other") + rows.count("ID"), 0u);
    // Stored under the requested names, so the next run finds them fresh.
    EXPECT_EQ(counts(rebuild({})), report_counts(1, 0, 0, 2, 0, 0));
}

TEST_F(SketchRebuild, CommandErrorsAndDefaults) {
    // Must come before `use`, while no engine is set.
    EXPECT_EQ(error("rebuild_workspace_sketches", {{"workspaceId", "w"}}), "No active engine \u2014 connect a source first");
    auto fake = std::make_shared<FakeEngine>("duckdb", nullptr, [] {
        return schema_of({TableInfo{"t", {col("first")}}, TableInfo{"t", {col("second")}}, TableInfo{"b", {col("x", "BLOB")}}});
    });
    auto engine = use(fake);
    dataset("d", "t");
    dataset("d_bin", "b");
    // Of two tables with one name the later one counts; a table of binary columns costs nothing.
    EXPECT_EQ(counts(rebuild({{"workspaceId", "no-such-workspace"}})), report_counts(2, 0, 0, 0, 0, 0));
    // One query in all: `b` has a single BLOB column, which leaves nothing to select.
    EXPECT_EQ(engine->statements(), (std::vector<std::string>{R"(SELECT "second" FROM "t" LIMIT 100000)"}));
    // A negative limit is refused, unlike zero. The check covers the start of the message.
    EXPECT_EQ(error("rebuild_workspace_sketches", {{"workspaceId", "w"}, {"sampleLimit", -1}}).rfind("invalid args `sampleLimit`", 0), 0u);

    use(std::make_shared<FakeEngine>("duckdb", nullptr, []() -> SchemaInfo { throw Error("boom"); }));
    EXPECT_EQ(error("rebuild_workspace_sketches", {{"workspaceId", "w"}}), "get_schema_info failed: boom");

    // The engine whose schema call throws is still in use, so the expected message also shows that
    // the knowledge base is checked before the schema is read.
    runtime_->app->knowledge_base->set(nullptr);
    EXPECT_EQ(error("rebuild_workspace_sketches", {{"workspaceId", "w"}}), "Knowledge base not initialized");
    EXPECT_EQ(error("workspace_sketches_health", {{"workspaceId", "w"}}), "Knowledge base not initialized");
}

TEST_F(SketchRebuild, OtherCommandsRunWhileASampleQueryIsSlow) {
    dataset("d", "t");
    auto gate = std::make_shared<Gate>();
    auto fake = std::make_shared<FakeEngine>("duckdb", [gate](std::string_view, const CancelToken&) {
        gate->wait();
        return QueryResult::make({"id"}, {{Json(1)}});
    });
    use(fake);
    // Leaving the test before `join` would destroy a joinable thread and end the process, so the
    // checks in between are non-fatal EXPECTs.
    std::thread rebuild_thread([] { rebuild({}); });
    while (fake->queries.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The rebuild holds no slot while its query runs.
    EXPECT_EQ(ok("workspace_sketches_health", {{"workspaceId", "w"}})["sketch_count"], 0);
    EXPECT_TRUE(ok("autocomplete_identifiers", {{"workspaceId", "w"}, {"prefix", "t"}}).is_array());
    // Must precede `join`: the query waits on the gate, so the thread could not finish.
    gate->open();
    rebuild_thread.join();
    EXPECT_EQ(ok("workspace_sketches_health", {{"workspaceId", "w"}})["sketch_count"], 2);
}

}  // namespace
}  // namespace varnoth::testing
