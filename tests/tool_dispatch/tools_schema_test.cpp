// Schema, entity, join and metric tools as steps on rows written by the semantic layer's and the
// profile's own store operations; their pure helpers as case tables.
#include "agent_fixture.hpp"
#include "memory/quality_store.hpp"
#include "memory/semantic_layer_store.hpp"
#include "nl2sql/schema_signature.hpp"
#include "tool_dispatch/schema_tools.hpp"

namespace varnoth::testing {
namespace {

using SchemaTools = AgentTest;

// Turns column lists into one-table schema text for the pure helpers, then runs the schema tools
// as steps over rows stored beforehand. Stored profiles, joins and metrics are filed under a
// schema signature, so the step test computes that signature first and writes each row before
// running the tool that should find it. The helper checks need no store and cover role inference,
// join overlap, column counts and word matching.
std::string schema_of(const Json& columns, const std::string& table = "t") {
    return Json{{"tables", {{{"name", table}, {"columns", columns}}}}}.dump();
}

TEST(SchemaHelpers, ColumnRoles) {
    struct Case {
        Json column;
        std::string role;
    };
    // "time" in a name makes a timestamp even for a varchar, and it wins over a numeric type, as
    // runtime_ms shows; "date" in a name does not, so created_date stays a dimension. The type
    // "interval" counts as a metric. A data_type that is present but null blocks the fallback to
    // dataType and gives a dimension, whereas leaving the key out lets "integer" through as a
    // metric.
    const Case cases[] = {
        {{{"name", "created_date"}, {"data_type", "VARCHAR"}}, "dimension"},
        {{{"name", "updated_time"}, {"data_type", "VARCHAR"}}, "timestamp"},
        {{{"name", "amount"}, {"data_type", "DECIMAL(10,2)"}}, "metric"},
        {{{"name", "at"}, {"data_type", "DATETIME"}}, "timestamp"},
        {{{"name", "runtime_ms"}, {"data_type", "BIGINT"}}, "timestamp"},
        {{{"name", "n"}, {"data_type", nullptr}, {"dataType", "integer"}}, "dimension"},
        {{{"name", "n"}, {"dataType", "integer"}}, "metric"},
        {{{"name", "span"}, {"data_type", "interval"}}, "metric"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(infer_column_role(schema_of(Json::array({c.column})), "t", c.column["name"]), c.role) << c.column;
    // The three failures follow the order of the work: parse the text, find the tables, find the
    // named table. The last case shows that table lookup is case-sensitive, since "Orders" does
    // not find "orders", and that the message repeats the name as asked.
    const std::pair<std::string, std::string> errors[] = {
        {"not json", "invalid schema_json"},
        {"{}", "schema has no tables"},
        {schema_of(Json::array(), "orders"), "table Orders not found in schema"},
    };
    for (const auto& [schema, message] : errors) {
        try {
            infer_column_role(schema, "Orders", "x");
            ADD_FAILURE() << message;
        } catch (const ToolFailure& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

TEST(SchemaHelpers, JoinHeuristicAndColumnCounts) {
    // Customer_ID and customer_id differ only in case, id has no partner in b, and the column
    // named 7 is not a string. One overlap is therefore expected.
    const std::string schema =
        R"({"tables":[{"name":"a","columns":[{"name":"id"},{"name":"Customer_ID"},{"name":7}]},{"name":"b","columns":[{"name":"customer_id"}]}]})";
    // The hint uses the left table's spelling on both sides of the join condition.
    EXPECT_EQ(suggest_join_columns(schema, "a", "b"),
              Json::parse(R"([{"kind":"name_overlap","column":"Customer_ID","confidence":0.6,"sql_hint":"ON a.Customer_ID = b.Customer_ID"}])"));
    // Joining a table to itself fails with the same message as an unknown table, although "a"
    // exists.
    for (const auto& [l, r] : {std::pair{"a", "zz"}, std::pair{"a", "a"}}) {
        try {
            suggest_join_columns(schema, l, r);
            ADD_FAILURE();
        } catch (const ToolFailure& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Could not find columns for one or both tables (left=") + l +
                                                 ", right=" + r + ")");
        }
    }
    // Counts add up over the tables, 3 + 4 = 7, and the entries need not be objects.
    EXPECT_EQ(schema_table_column_count(R"({"tables":[{"columns":[1,2,3]},{"columns":[1,2,3,4]}]})"), 7);
    // A table without a columns key counts as one, not zero.
    EXPECT_EQ(schema_table_column_count(R"({"tables":[{"name":"x"}]})"), 1);
    // Unreadable text gives 0 here, where infer_column_role throws.
    EXPECT_EQ(schema_table_column_count("nope"), 0);
    // "Revenue" matches revenue regardless of case, and matches come back as table.column in
    // schema order. The table itself is not listed, because "sales" does not occur in the phrase.
    EXPECT_EQ(lexical_entity_matches(R"({"tables":[{"name":"sales","columns":[{"name":"revenue"},{"name":"region"}]}]})",
                                     "total Revenue by region"),
              Json::parse(R"([{"kind":"column","name":"sales.revenue","score":0.75},{"kind":"column","name":"sales.region","score":0.75}])"));
}

TEST_F(SchemaTools, ProfileEntityJoinAndMetricSteps) {
    // The profile and the metric are both stored under this signature, so it has to come from the
    // same schema text that is passed to profile.column.
    const std::string signature = schema_signature_for_external(kSchema);
    // Only amount is profiled. That makes id, requested further down, the case where the step has
    // nothing to merge and reports merged_data_profile as false.
    memory::store_data_profile(
        *kb_, R"({"tables":[{"name":"orders","columns":[{"name":"amount","data_type":"BIGINT","null_rate":0.0}]}]})",
        signature);
    Json merged = run_tool("profile.column", {{"schema_json", kSchema}, {"table", "orders"}, {"column", "amount"}});
    ASSERT_EQ(merged["status"], "completed") << merged["last_error"];
    EXPECT_EQ(output_of(merged)["data_profile"]["null_rate"], 0.0);
    EXPECT_EQ(record_of(merged)["summary"]["merged_data_profile"], true);
    Json plain = run_tool("profile.column", {{"schema_json", kSchema}, {"table", "orders"}, {"column", "id"}});
    EXPECT_EQ(record_of(plain)["summary"]["merged_data_profile"], false);
    // Leaving out the column fails the step with a message that names the tool and the argument.
    EXPECT_EQ(run_tool("profile.column", {{"schema_json", kSchema}, {"table", "orders"}})["last_error"],
              "profile.column requires column");

    Json entities = run_tool("entity.resolve", {{"phrase", "amount per order"}});
    ASSERT_EQ(entities["status"], "completed") << entities["last_error"];
    Json matches = output_of(entities)["matches"];
    EXPECT_EQ(matches[0], Json({{"kind", "column"}, {"name", "orders.amount"}, {"score", 0.75}}));
    // Retrieved knowledge comes after the column matches in the list, so the last entry is checked
    // for the rag kind.
    EXPECT_EQ(matches.back()["kind"], "rag");
    EXPECT_EQ(matches.back()["name"], "schema::orders");

    memory::SemanticJoinRow join;
    join.join_id = "j1";
    // The signature must be computed from the same tables and columns as the schema_json given to
    // join.suggest below; otherwise the stored join would not be found.
    join.schema_signature = schema_signature_for_external(
        R"({"tables":[{"name":"orders","columns":[{"name":"customer_id"}]},{"name":"customers","columns":[{"name":"customer_id"}]}]})");
    join.left_table = "orders";
    join.left_key = "customer_id";
    join.right_table = "customers";
    // The schema text has no "id" column in customers. The stored key is returned as registered
    // rather than checked against the schema, which also makes it easy to tell from the
    // name-overlap suggestion.
    join.right_key = "id";
    join.cardinality = "many_to_one";
    memory::upsert_semantic_join(*kb_, join);
    // The tables are requested in the opposite order to the stored row, so each key has to move
    // with its table: customers.id becomes the left side and orders.customer_id the right.
    Json joined = run_tool("join.suggest", {{"schema_json", R"({"tables":[{"name":"orders","columns":[{"name":"customer_id"}]},{"name":"customers","columns":[{"name":"customer_id"}]}]})"},
                                            {"left_table", "customers"}, {"right_table", "orders"}});
    ASSERT_EQ(joined["status"], "completed") << joined["last_error"];
    EXPECT_EQ(output_of(joined)["suggestions"][0],
              Json::parse(R"({"left_table":"customers","left_key":"id","right_table":"orders","right_key":"customer_id","cardinality":"many_to_one","source":"semantic_join","confidence":0.95})"));
    // The registered join and the customer_id name overlap are both kept, so 1 + 1 gives 2
    // suggestions, with the registered one first.
    EXPECT_EQ(record_of(joined)["summary"], Json({{"registered", 1}, {"heuristic", 1}, {"suggestion_count", 2}}));

    memory::SemanticMetricRow metric;
    metric.metric_id = "m_rev";
    metric.schema_signature = signature;
    metric.name = "revenue";
    metric.expression_sql = "SUM(amount)";
    memory::upsert_semantic_metric(*kb_, metric);
    // The argument is the metric's name in another case, not its id; the output still carries the
    // stored id m_rev.
    Json registered = run_tool("metric.compute", {{"metric_id", "REVENUE"}});
    ASSERT_EQ(registered["status"], "completed") << registered["last_error"];
    // The raw string needs the j delimiter because SUM(amount) is followed by a quote, and that
    // pair of characters would end a plain raw string early.
    EXPECT_EQ(output_of(registered),
              Json::parse(R"j({"metric_id":"m_rev","metric_name":"revenue","expression_sql":"SUM(amount)","grain":null,"dialect":null,"source":"semantic_layer"})j"));
    Json proxy = run_tool("metric.compute", Json::object());
    // The dumped text is compared because it shows the number is floating point; an integer 2
    // would print without the decimal part.
    EXPECT_EQ(output_of(proxy)["value"].dump(), "2.0");
    EXPECT_EQ(output_of(proxy)["metric_id"], "rowcount_proxy");
    // The spaces around the name are enough to miss the stored metric, yet the id is still valid
    // because it is not empty. Validity and registration are separate answers.
    EXPECT_EQ(output_of(run_tool("metric.validate", {{"metric_id", " revenue "}})),
              Json::parse(R"({"valid":true,"registered":false,"reason":"metric_id non-empty but not yet registered; consider semantic_metric upsert"})"));
    // A number is treated like a missing id rather than converted to text.
    EXPECT_EQ(output_of(run_tool("metric.validate", {{"metric_id", 5}}))["reason"], "metric_id required");
    EXPECT_EQ(output_of(run_tool("metric.validate", {{"metric_id", "revenue"}}))["registered"], true);
}

}  // namespace
}  // namespace varnoth::testing
