// Schema drift: the type families, the comparison and its rename hints, and the snapshot commands.
#include "quality/drift_service.hpp"
#include "quality/schema_drift.hpp"
#include "session_runtime.hpp"
#include "sessions/fake_engine.hpp"

#include <gtest/gtest.h>

namespace varnoth {
namespace {

using testing::SessionRuntime;
using quality::diff_schemas;

// Builds a schema document with one table. Every column is nullable, so a comparison of two such
// documents can differ only in table names, column names and types. An empty column list still
// gives a document with a `tables` array, which the detection command requires.
std::string doc(const std::string& table, const std::vector<std::pair<std::string, std::string>>& columns) {
    Json cols = Json::array();
    for (const auto& [name, type] : columns) cols.push_back(Json{{"name", name}, {"data_type", type}, {"nullable", true}});
    return Json{{"tables", Json::array({Json{{"name", table}, {"columns", cols}}})}}.dump();
}

TEST(SchemaDrift, TypeFamilies) {
    using sql::Dialect;
    // Rows that name no dialect are read as DuckDB on both sides, through the defaults in Case.
    constexpr Dialect duck = Dialect::DuckDb, pg = Dialect::PostgreSql, bq = Dialect::BigQuery;
    struct Case {
        const char* from;
        const char* to;
        bool compatible;
        Dialect from_dialect = duck;
        Dialect to_dialect = duck;
    };
    // The comparison has a direction: int to bigint is compatible because every old value still
    // fits, while bigint to int is not. The dialect matters as much as the spelling: INT64 to
    // INTEGER is no change within BigQuery, where both are 64 bits wide, but it is a narrowing
    // when the new side is DuckDB, whose INTEGER has 32 bits.
    const Case cases[] = {
        {"int", "bigint", true},      {"float", "numeric", true},  {"int4", "integer", true},
        {"varchar", "character varying", true}, {"int", "float", false}, {"int", "text", false},
        {"varchar", "varchar(255)", false}, {"unknown", "unknown", true}, {"unknown", "int", false},
        {"date", "timestamp", false},
        // A narrowing can lose values; the engines' other spellings of one width are the same type.
        {"bigint", "int", false},     {"bigint", "smallint", false}, {"decimal", "real", false},
        {"int64", "bigint", true},     {"bigint", "int64", true},
        {"double precision", "float64", true}, {"real", "double precision", true},
        // An unbounded varchar holds what text holds.
        {"text", "varchar", true, pg, pg},
        // Aliases of one type on one engine, and the same type across engines.
        {"INT64", "INTEGER", true, bq, bq}, {"INTEGER", "INT64", true, bq, bq}, {"SMALLINT", "INT64", true, bq, bq},
        {"FLOAT64", "FLOAT", true, bq, bq}, {"BOOL", "BOOLEAN", true, bq, duck}, {"STRING", "VARCHAR", true, bq, duck},
        {"FLOAT64", "DOUBLE", true, bq, duck}, {"int4", "integer", true, pg, pg}, {"int8", "bigint", true, pg, pg},
        {"NUMERIC(10, 2)", "numeric(10,2)", true, bq, pg}, {"character varying(20)", "VARCHAR(20)", true, pg, duck},
        {"TIMESTAMP", "timestamp with time zone", true, bq, pg}, {"double precision", "float", true, pg, pg},
        {"Int64", "BIGINT", true}, {"Utf8", "VARCHAR", true}, {"Float32", "REAL", true},
        {"Decimal128(10, 2)", "DECIMAL(10,2)", true}, {"Timestamp(Microsecond, None)", "TIMESTAMP", true},
        {"Int8", "Int16", true}, {"Int8", "TINYINT", true},
        // Real changes stay changes, spelled however they are.
        {"BIGINT", "INTEGER", false}, {"DOUBLE", "FLOAT", false}, {"INT64", "INTEGER", false, bq, duck},
        {"float8", "float4", false, pg, pg}, {"Int16", "Int8", false}, {"TIMESTAMP", "DATETIME", false, bq, bq},
        {"BIGNUMERIC", "NUMERIC", false, bq, bq}, {"STRING", "BYTES", false, bq, bq},
    };
    for (const Case& c : cases)
        EXPECT_EQ(quality::types_compatible(c.from, c.from_dialect, c.to, c.to_dialect), c.compatible)
            << c.from << " " << c.to;
}

// Each document's types are read for the engine it names, else for the active engine.
TEST(SchemaDrift, TypesAreReadForTheEngineEachDocumentNames) {
    // Adds engine_kind only when a kind is given. A null kind leaves the document without one, so
    // its types fall to the dialect passed to diff_schemas.
    auto named = [](const char* kind, std::vector<std::pair<std::string, std::string>> columns) {
        Json d = Json::parse(doc("t", columns));
        if (kind) d["engine_kind"] = kind;
        return d.dump();
    };
    // Each pair here is two BigQuery names for one type, so a comparison by spelling alone would
    // report three false changes.
    const auto bq_before = named("bigquery", {{"id", "INT64"}, {"price", "FLOAT64"}, {"ok", "BOOL"}, {"at", "TIMESTAMP"}});
    const auto bq_after = named("bigquery", {{"id", "INTEGER"}, {"price", "FLOAT"}, {"ok", "BOOLEAN"}, {"at", "TIMESTAMP"}});
    EXPECT_TRUE(diff_schemas("p", "s", bq_before, bq_after).drifts.empty()) << diff_schemas("p", "s", bq_before, bq_after).to_json();
    // Moved to the embedded engine: its names for the same types.
    const auto local = named("local_filesystem", {{"id", "Int64"}, {"price", "Float64"}, {"ok", "Boolean"},
                                                  {"at", "Timestamp(Microsecond, Some(\"UTC\"))"}});
    EXPECT_TRUE(diff_schemas("p", "s", bq_before, local).drifts.empty()) << diff_schemas("p", "s", bq_before, local).to_json();

    // The same two documents are compared under two default dialects. For BigQuery the names are
    // aliases and nothing drifts. For DuckDB, INT64 to INTEGER goes from 64 to 32 bits and DOUBLE
    // to FLOAT from 8 to 4 bytes, so both columns are breaking changes.
    const auto unnamed_before = named(nullptr, {{"id", "INT64"}, {"x", "DOUBLE"}});
    const auto unnamed_after = named(nullptr, {{"id", "INTEGER"}, {"x", "FLOAT"}});
    quality::SchemaDiffReport as_bigquery = diff_schemas("p", "s", unnamed_before, unnamed_after, sql::Dialect::BigQuery);
    EXPECT_TRUE(as_bigquery.drifts.empty()) << as_bigquery.to_json();
    quality::SchemaDiffReport as_duckdb = diff_schemas("p", "s", unnamed_before, unnamed_after, sql::Dialect::DuckDb);
    ASSERT_EQ(as_duckdb.drifts.size(), 2u) << as_duckdb.to_json();
    EXPECT_TRUE(as_duckdb.has_breaking_changes);
    // The report carries type names in lower case, whatever the case in the documents.
    EXPECT_EQ(as_duckdb.drifts[0].to_json().dump(),
              R"({"table":"t","column":"id","kind":"type_changed","old_type":"int64","new_type":"integer","suggestion":null})");
}

TEST(SchemaDrift, ColumnsAddedDroppedRenamedAndRetyped) {
    // The table is "Orders" here and "orders" below. Names must match regardless of case, or the
    // result would be a dropped and an added table instead of column drifts.
    std::string before = doc("Orders", {{"id", "INT"}, {"cust_id", "int"}, {"amount", "int"}, {"note", "text"}});
    // Five drifts are expected: cust_id and note dropped, customer_id and memo added, and amount
    // retyped from int to float. The id column only widens from int to bigint, so it must not
    // appear.
    std::string after = doc("orders", {{"id", "bigint"}, {"customer_id", "bigint"}, {"amount", "float"}, {"memo", "date"}});
    quality::SchemaDiffReport r = diff_schemas("p", "ss_1", before, after);
    EXPECT_TRUE(r.has_breaking_changes);
    std::map<std::string, Json> by_column;
    for (const auto& d : r.drifts) by_column[d.column] = d.to_json();
    ASSERT_EQ(by_column.size(), 5u) << r.to_json().dump();
    // The rename hint does not need equal types: cust_id was int and customer_id is bigint, which
    // is a compatible widening. It sits on the dropped column, and the drift remains a drop, so it
    // still counts as breaking.
    EXPECT_EQ(by_column["cust_id"].dump(),
              R"({"table":"orders","column":"cust_id","kind":"dropped_column","old_type":"int","new_type":null,)"
              R"("suggestion":"may have been renamed to 'customer_id'"})");
    EXPECT_EQ(by_column["amount"]["kind"], "type_changed");
    EXPECT_TRUE(by_column["note"]["suggestion"].is_null());  // memo is a date: never a hint
    EXPECT_EQ(by_column["customer_id"]["kind"], "added_column");
    EXPECT_EQ(by_column["memo"]["new_type"], "date");

    EXPECT_TRUE(diff_schemas("p", "s", before, before).drifts.empty());
    // A snapshot that is not JSON: everything now is an added table, nothing breaks.
    quality::SchemaDiffReport added = diff_schemas("p", "s", "not json", after);
    ASSERT_EQ(added.drifts.size(), 1u);
    // A drift about a whole table uses "*" as its column.
    EXPECT_EQ(added.drifts[0].to_json().dump(),
              R"({"table":"orders","column":"*","kind":"added_table","old_type":null,"new_type":null,"suggestion":null})");
    EXPECT_FALSE(added.has_breaking_changes);
}

TEST(SchemaDrift, RenameRatiosAtTheHalfBoundary) {
    struct Case {
        const char* dropped;
        const char* candidate;
        bool hint;
    };
    // Split at the underscores, email shares one word of two with email_address, and order_id one
    // of two with id, and both get a hint. The name amount shares only one of three with
    // amount_usd_total and gets none.
    const Case cases[] = {{"email", "email_address", true}, {"amount", "amount_usd_total", false}, {"order_id", "id", true}};
    for (const Case& c : cases) {
        // Both candidates are text, so a missing hint cannot come from a type mismatch. The date
        // column x is the same on both sides and adds no drift.
        auto r = diff_schemas("p", "s", doc("t", {{c.dropped, "text"}, {"x", "date"}}), doc("t", {{c.candidate, "text"}, {"x", "date"}}));
        bool found = false;
        for (const auto& d : r.drifts)
            if (d.kind == quality::DriftKind::DroppedColumn) found = d.suggestion.has_value();
        EXPECT_EQ(found, c.hint) << c.dropped;
    }
}

TEST(DriftCommands, ADocumentNamingNoEngineIsReadAsTheActiveEngines) {
    SessionRuntime rt;
    // The fake engine only has to report its kind, so no BigQuery connection is needed. Read as
    // DuckDB types, INT64 to INTEGER would be a narrowing and this test would see a drift.
    rt.app().active_engine->set(std::make_shared<testing::FakeEngine>("bigquery"));
    quality::snapshot_schema(rt.app(), "p", doc("t", {{"id", "INT64"}}), [] { return int64_t{1}; });
    Json drift = rt.ok("detect_schema_drift", {{"profileKey", "p"}, {"currentSchemaJson", doc("t", {{"id", "INTEGER"}})}});
    EXPECT_TRUE(drift["drifts"].empty()) << drift;
}

TEST(DriftCommands, SnapshotsKeepFiveAndDetectionUsesTheLastWritten) {
    SessionRuntime rt;
    // A profile without any snapshot is not an error: the answer has an empty snapshot id and no
    // drifts, so the first check of a new profile does not look like a breaking change.
    Json report = rt.ok("detect_schema_drift", {{"profileKey", "warehouse prod"}, {"currentSchemaJson", doc("t", {})}});
    EXPECT_EQ(report.dump(), R"({"profile_key":"warehouse prod","snapshot_id":"","has_breaking_changes":false,"drifts":[]})");

    // A hand-driven clock: each snapshot takes the next millisecond, so the ids end in 1000 to
    // 1005 and can be predicted.
    int64_t ms = 1000;
    std::string last_id;
    for (int i = 0; i < 6; ++i) {  // all within one second of the database clock
        // Each snapshot has its own column, c0 to c5, so the comparison below reveals which one
        // was used as the baseline. Since they can share one database second, a timestamp of that
        // precision could not tell which was written last.
        auto row = quality::snapshot_schema(rt.app(), "warehouse prod", doc("t", {{"c" + std::to_string(i), "int"}}),
                                            [&] { return ms++; });
        last_id = row.snapshot_id;
        EXPECT_EQ(row.table_count, 1);
    }
    // The id joins the profile key, with its space turned into an underscore, and the millisecond
    // value from the clock.
    EXPECT_EQ(last_id, "ss_warehouse_prod_1005");
    // Written later under another profile, and stored although it is not JSON. It must neither
    // become the baseline for "warehouse prod" nor count towards its five.
    rt.ok("snapshot_schema", {{"profileKey", "other"}, {"schemaJson", "{not json"}});

    // Only the sixth snapshot has the column c5. Against any earlier one, this document would show
    // a dropped and an added column.
    Json drift = rt.ok("detect_schema_drift", {{"profileKey", "warehouse prod"}, {"currentSchemaJson", doc("t", {{"c5", "int"}})}});
    EXPECT_EQ(drift["snapshot_id"], last_id);
    EXPECT_TRUE(drift["drifts"].empty());
    KnowledgeBaseRef kb = rt.app().require_knowledge_base();
    auto conn = kb->acquire();
    // Six were written, so the oldest, ending in 1000, is the one removed.
    EXPECT_EQ(conn->query_int("SELECT count(*) FROM schema_snapshots WHERE profile_key = 'warehouse prod'"), 5);
    EXPECT_EQ(conn->query_int("SELECT count(*) FROM schema_snapshots WHERE snapshot_id = 'ss_warehouse_prod_1000'"), 0);

    // A current document without tables is refused rather than read as every table dropped.
    EXPECT_NE(rt.error("detect_schema_drift", {{"profileKey", "warehouse prod"}, {"currentSchemaJson", "{}"}})
                  .find("`tables`"),
              std::string::npos);
    // So is a stored baseline that cannot be read: against it every table would look added.
    Json unread = rt.ok("snapshot_schema", {{"profileKey", "unread"}, {"schemaJson", "{not json"}});
    EXPECT_EQ(rt.error("detect_schema_drift", {{"profileKey", "unread"}, {"currentSchemaJson", doc("t", {})}}),
              "snapshot " + unread["snapshot_id"].get<std::string>() +
                  " is not a schema document (it has no `tables` array): take a new snapshot to compare against");
    // A runtime started without a knowledge base has nowhere to look for snapshots, so the command
    // must fail instead of answering that there is no drift.
    SessionRuntime closed(false);
    EXPECT_EQ(closed.error("detect_schema_drift", {{"profileKey", "p"}, {"currentSchemaJson", doc("t", {})}}),
              "Knowledge base not initialized");
}

}  // namespace
}  // namespace varnoth
