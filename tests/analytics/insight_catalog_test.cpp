// The insight catalog from stored data profiles: which candidates a table gives, their ranking
// and cap, the stored row, and the exact layout of a candidate.
#include "analytics/insight_catalog.hpp"
#include "common/crypto.hpp"
#include "memory/quality_store.hpp"
#include "support/kb_command_test.hpp"

namespace varnoth::testing {
namespace {

using analytics::ProfiledColumn;

// Without an estimate the key is left out rather than set to null, which stands for a column whose
// number of distinct values is unknown.
Json column(const std::string& name, std::vector<std::string> hints, std::optional<uint64_t> distinct = std::nullopt) {
    Json c = {{"name", name}, {"data_type", "VARCHAR"}, {"nullable", true}, {"role_hints", hints}};
    if (distinct) c["distinct_estimate"] = *distinct;
    return c;
}

// A time column is listed separately from the column's own hints, so a test can set one without
// the other. time_columns is written even when empty, because the decoder refuses a table that
// lacks it.
Json table(const std::string& name, Json columns, std::optional<std::string> time = std::nullopt) {
    Json times = Json::array();
    if (time) times.push_back({{"column", *time}, {"confidence", 0.9}});
    return {{"name", name}, {"time_columns", times}, {"id_candidates", Json::array()}, {"columns", std::move(columns)}};
}

// A table with a time column, a metric and a dimension: all three kinds of candidate.
Json full_table(const std::string& name) {
    return table(name, {column("day", {"timestamp"}), column("region", {}, 4), column("amount", {"metric"})}, "day");
}

// The signature "s" is only a filler: the stored catalog carries the hash of the schema text, as
// the last test checks.
Json profile(Json tables) {
    return {{"schema_signature", "s"}, {"generated_at_iso", "t"}, {"tables", std::move(tables)}, {"notes", Json::array()}};
}

class InsightCatalog : public KbCommandTest {
protected:
    Json build(const std::string& schema_json, const Json& stored_profile) {
        // The profile has to be stored under the hash of exactly the text sent to the command,
        // since that is how it is found. The same schema with different spacing would count as
        // another one.
        memory::store_data_profile(*kb_, stored_profile.dump(2), crypto::sha256_hex(schema_json));
        const Json text = ok("build_insight_catalog", {{"schemaJson", schema_json}});
        // The command returns the catalog as a string holding JSON, so it needs a second parse
        // before its fields can be read.
        return Json::parse(text.get<std::string>());
    }
    static std::vector<std::string> ids(const Json& catalog) {
        std::vector<std::string> out;
        for (const auto& c : catalog["candidates"]) out.push_back(c["id"]);
        return out;
    }
};

TEST(InsightRules, MetricColumnsAndDimensions) {
    struct Case {
        std::vector<ProfiledColumn> columns;
        std::optional<std::string> metric;
    };
    // An id-like column is chosen only when no other metric exists: order_id wins alone but loses
    // to amount, even though it comes first. "ID" and "Customer_ID" show that case is ignored for
    // names, and "idea" that a leading "id" is not enough. Hints are matched exactly, so "Metric"
    // does not count.
    const Case cases[] = {
        {{{"order_id", {}, {"metric"}}}, "order_id"},
        {{{"order_id", {}, {"metric"}}, {"amount", {}, {"metric"}}}, "amount"},
        {{{"ID", {}, {"currency"}}, {"Customer_ID", {}, {"metric"}}, {"paid", {}, {"percentage"}}}, "paid"},
        {{{"idea", {}, {"metric"}}}, "idea"},
        {{{"Metric", {}, {"Metric", "count"}}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(analytics::pick_metric_column(c.columns), c.metric);

    // Dimensions need 2 to 25 distinct values; a metric or time column never is one, a currency
    // column may be both the metric and the dimension.
    const auto catalog = analytics::build_insight_catalog_from_profile(
        "{}", "sig",
        profile({table("a", {column("one", {}, 1), column("many", {}, 26), column("unknown", {}), column("m", {"metric"}, 3),
                              column("v", {"metric"})}),
                 table("b", {column("two", {}, 2), column("v", {"metric"})}),
                 table("c", {column("quarter", {"timestamp"}, 25), column("cap", {"currency"}, 25), column("v", {"metric"})}),
                 table("d", {column("dim", {}, 5)}, "dim")})
            .dump());
    std::vector<std::string> got;
    for (const auto& c : catalog.candidates) got.push_back(c.id);
    // There is no trend entry: a, b and c list no time column and d has no metric. The row count
    // needs neither, so each table gets one.
    EXPECT_EQ(got, (std::vector<std::string>{"topcats__b__two__v", "topcats__c__cap__cap", "kpi_count_rows__a",
                                             "kpi_count_rows__b", "kpi_count_rows__c", "kpi_count_rows__d"}));
}

TEST_F(InsightCatalog, RankedByKindThenTableAndCappedAt48) {
    Json tables = Json::array();
    // Twenty tables with three candidates each make 60, so the cap cuts 12. All 20 trends and 20
    // breakdowns stay, which leaves room for 8 row counts. Within a kind the tables follow the
    // profile's order: sorting by name would put t10 before t2.
    for (int i = 1; i <= 20; ++i) tables.push_back(full_table("t" + std::to_string(i)));
    const Json catalog = build(R"({"tables":[],"engine_kind":"postgresql"})", profile(tables));
    const auto got = ids(catalog);
    ASSERT_EQ(got.size(), 48u);
    EXPECT_EQ(got[0], "trend__t1__day__amount");
    EXPECT_EQ(got[19], "trend__t20__day__amount");
    EXPECT_EQ(got[20], "topcats__t1__region__amount");
    EXPECT_EQ(got[39], "topcats__t20__region__amount");
    EXPECT_EQ(got[40], "kpi_count_rows__t1");
    EXPECT_EQ(got[47], "kpi_count_rows__t8");
    EXPECT_EQ(catalog["engine_kind"], "postgresql");

    // One candidate of each kind, key for key.
    const Json one = build("{\"engine_kind\":7}", profile({full_table("sales")}));
    EXPECT_FALSE(one.contains("engine_kind"));
    EXPECT_EQ(one["candidates"][1], Json::parse(R"({"id":"topcats__sales__region__amount","title":"amount by region",
        "what":"Breakdown of amount by region","why_care":"Shows mix/concentration and the biggest drivers.",
        "sql_template_id":"breakdown_dim_metric","bindings":{"dim_col":"region","metric_col":"amount","table":"sales"},
        "preferred_charts":["bar","pie","doughnut","area","table"],
        "axis_intent":{"x_role":"category","x_column":"region","y_role":"metric","y_column":"amount","y_agg":"sum"},
        "confidence":{"score":0.65,"reasons":["Low-cardinality dimension candidate detected."]},
        "drilldowns":[{"label":"Filter to a specific region","dimension_column":"region"}]})"));
    // A plain row count has no x axis, so x_column is missing from the object instead of being
    // null.
    EXPECT_EQ(one["candidates"][2]["axis_intent"], Json::parse(R"({"x_role":"none","y_role":"metric","y_column":"count","y_agg":"count"})"));
    EXPECT_EQ(one["candidates"][0]["bindings"], Json::parse(R"({"metric_col":"amount","table":"sales","time_col":"day"})"));
}

TEST_F(InsightCatalog, StoresOneRowAndNamesWhatIsMissing) {
    // The schema text is not JSON, yet the complaint is about the missing profile. Once a profile
    // is stored under its hash, the same text builds a catalog below.
    EXPECT_EQ(error("build_insight_catalog", {{"schemaJson", "not json"}}),
              "No data profile found for this schema. Run 'profile_data_source' first.");

    const Json empty = build("not json", profile(Json::array()));
    EXPECT_EQ(empty["candidates"], Json::array());
    EXPECT_EQ(empty["notes"], Json::array({"No tables were profiled; insight catalog is empty."}));
    EXPECT_EQ(empty["schema_signature"], crypto::sha256_hex("not json"));
    const Json again = build("not json", profile(Json::array()));
    // Building again for the same schema replaces the stored row instead of adding a second.
    EXPECT_EQ(count("SELECT COUNT(*) FROM insight_catalog"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM insight_catalog WHERE schema_signature = '" + crypto::sha256_hex("not json") + "'"), 1);

    // A stored profile that is not one fails with the decoder's words and leaves the row alone.
    memory::store_data_profile(*kb_, R"({"tables":[{"name":"t"}]})", crypto::sha256_hex("{}"));
    EXPECT_EQ(error("build_insight_catalog", {{"schemaJson", "{}"}}), "missing field `time_columns`");
    EXPECT_EQ(count("SELECT COUNT(*) FROM insight_catalog WHERE schema_signature = '" + crypto::sha256_hex("not json") + "'"), 1);
}

}  // namespace
}  // namespace varnoth::testing
