// Schema drift: the type families, the comparison and its rename hints, and the snapshot commands.
#include "quality/drift_service.hpp"
#include "quality/schema_drift.hpp"
#include "session_runtime.hpp"

#include <gtest/gtest.h>

namespace varnoth {
namespace {

using testing::SessionRuntime;
using quality::diff_schemas;

std::string doc(const std::string& table, const std::vector<std::pair<std::string, std::string>>& columns) {
    Json cols = Json::array();
    for (const auto& [name, type] : columns) cols.push_back(Json{{"name", name}, {"data_type", type}, {"nullable", true}});
    return Json{{"tables", Json::array({Json{{"name", table}, {"columns", cols}}})}}.dump();
}

TEST(SchemaDrift, TypeFamilies) {
    struct Case {
        const char* from;
        const char* to;
        bool compatible;
    };
    const Case cases[] = {
        {"int", "bigint", true},      {"float", "numeric", true},  {"int4", "integer", true},
        {"varchar", "character varying", true}, {"int", "float", false}, {"int", "text", false},
        {"varchar", "varchar(255)", false}, {"unknown", "unknown", true}, {"unknown", "int", false},
        {"date", "timestamp", false},
        // A narrowing can lose values; the engines' other spellings of one width are the same type.
        {"bigint", "int", false},     {"bigint", "smallint", false}, {"decimal", "real", false},
        {"text", "varchar", false},   {"int64", "bigint", true},     {"bigint", "int64", true},
        {"double precision", "float64", true}, {"real", "double precision", true},
    };
    for (const Case& c : cases) EXPECT_EQ(quality::types_compatible(c.from, c.to), c.compatible) << c.from << " " << c.to;
}

TEST(SchemaDrift, ColumnsAddedDroppedRenamedAndRetyped) {
    std::string before = doc("Orders", {{"id", "INT"}, {"cust_id", "int"}, {"amount", "int"}, {"note", "text"}});
    std::string after = doc("orders", {{"id", "bigint"}, {"customer_id", "bigint"}, {"amount", "float"}, {"memo", "date"}});
    quality::SchemaDiffReport r = diff_schemas("p", "ss_1", before, after);
    EXPECT_TRUE(r.has_breaking_changes);
    std::map<std::string, Json> by_column;
    for (const auto& d : r.drifts) by_column[d.column] = d.to_json();
    ASSERT_EQ(by_column.size(), 5u) << r.to_json().dump();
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
    const Case cases[] = {{"email", "email_address", true}, {"amount", "amount_usd_total", false}, {"order_id", "id", true}};
    for (const Case& c : cases) {
        auto r = diff_schemas("p", "s", doc("t", {{c.dropped, "text"}, {"x", "date"}}), doc("t", {{c.candidate, "text"}, {"x", "date"}}));
        bool found = false;
        for (const auto& d : r.drifts)
            if (d.kind == quality::DriftKind::DroppedColumn) found = d.suggestion.has_value();
        EXPECT_EQ(found, c.hint) << c.dropped;
    }
}

TEST(DriftCommands, SnapshotsKeepFiveAndDetectionUsesTheLastWritten) {
    SessionRuntime rt;
    Json report = rt.ok("detect_schema_drift", {{"profileKey", "warehouse prod"}, {"currentSchemaJson", doc("t", {})}});
    EXPECT_EQ(report.dump(), R"({"profile_key":"warehouse prod","snapshot_id":"","has_breaking_changes":false,"drifts":[]})");

    int64_t ms = 1000;
    std::string last_id;
    for (int i = 0; i < 6; ++i) {  // all within one second of the database clock
        auto row = quality::snapshot_schema(rt.app(), "warehouse prod", doc("t", {{"c" + std::to_string(i), "int"}}),
                                            [&] { return ms++; });
        last_id = row.snapshot_id;
        EXPECT_EQ(row.table_count, 1);
    }
    EXPECT_EQ(last_id, "ss_warehouse_prod_1005");
    rt.ok("snapshot_schema", {{"profileKey", "other"}, {"schemaJson", "{not json"}});

    Json drift = rt.ok("detect_schema_drift", {{"profileKey", "warehouse prod"}, {"currentSchemaJson", doc("t", {{"c5", "int"}})}});
    EXPECT_EQ(drift["snapshot_id"], last_id);
    EXPECT_TRUE(drift["drifts"].empty());
    KnowledgeBaseRef kb = rt.app().require_knowledge_base();
    auto conn = kb->acquire();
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
    SessionRuntime closed(false);
    EXPECT_EQ(closed.error("detect_schema_drift", {{"profileKey", "p"}, {"currentSchemaJson", doc("t", {})}}),
              "Knowledge base not initialized");
}

}  // namespace
}  // namespace varnoth
