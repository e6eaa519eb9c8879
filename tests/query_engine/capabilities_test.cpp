/*
 * Checks how an engine kind, given as free text, is turned into a provider, a query language and
 * eleven feature flags. One table drives the lookup: each row's flags are flattened to a string of
 * digits and compared whole. A second test pins the JSON form, where the kind goes out as it came
 * in.
 */
#include "query_engine/capabilities.hpp"

#include "query_engine/kinds.hpp"

#include <gtest/gtest.h>

namespace varnoth {
namespace {

struct CapabilityCase {
    // No kind and an empty kind are separate inputs, though both must give the unknown provider.
    std::optional<std::string> kind;
    std::string provider;
    std::string language;
    std::string flags;  // 1/0 in field order, introspection … bigquery_batch
};

// Writes the flags in the order of the list below, which the digits in the table rely on. For
// bigquery, 11111111101 means that only the tenth flag, hdfs_probe, is off.
std::string flags_of(const EngineCapabilities& c) {
    std::string s;
    for (bool f : {c.supports_schema_introspection, c.supports_sql_generation, c.supports_window_functions,
                   c.supports_timeseries_analysis, c.supports_forecasting, c.supports_ml_experimental,
                   c.lake_zones, c.open_table_read, c.snapshot_ops, c.hdfs_probe, c.bigquery_batch})
        s += f ? '1' : '0';
    return s;
}

TEST(Capabilities, LookupTable) {
    const std::string local_files(kinds::kLocalFiles);
    // Surrounding white space and ASCII case do not count, so a padded MongoDB still finds
    // mongodb. Text that is not blank but matches no known kind falls back to sql, as the last row
    // shows.
    const std::vector<CapabilityCase> cases = {
        {std::nullopt, "unknown", "unknown", "00000000000"},
        {"", "unknown", "unknown", "00000000000"},
        {" \t\u00a0\u3000", "unknown", "unknown", "00000000000"},  // Unicode white space only
        {"  MongoDB ", "mongodb", "mongosql", "11000000000"},
        {"mongo", "mongodb", "mongosql", "11000000000"},
        {"bigquery", "bigquery", "sql", "11111111101"},
        {"local_stub", "local_stub", "sql", "11111010000"},
        {"local_files", local_files, "sql", "11111011100"},
        {"\u2003" + local_files + "\n", local_files, "sql", "11111011100"},
        {"trino", "sql", "sql", "11111010000"},
        {"postgresql", "sql", "sql", "11111010000"},
        {"redshift", "sql", "sql", "11111010000"},
        {"rest_json", "sql", "sql", "11111010000"},
        {std::string(kinds::kCloudStorage), "sql", "sql", "11111010000"},
        {"BİGQUERY", "sql", "sql", "11111010000"},  // non-ASCII capital is not folded
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind.value_or("<none>"));
        EngineCapabilityProbe p = probe_capabilities_from_engine_kind(c.kind);
        EXPECT_EQ(p.engine_kind, c.kind);  // echoed unchanged
        EXPECT_EQ(p.capabilities.provider, c.provider);
        EXPECT_EQ(p.capabilities.query_language, c.language);
        EXPECT_EQ(flags_of(p.capabilities), c.flags);
    }
}

TEST(Capabilities, JsonFormEchoesTheKindAndKeepsKeyOrder) {
    // Comparing the dumped text rather than parsed values makes a changed key order fail.
    EXPECT_EQ(probe_capabilities_from_engine_kind(std::nullopt).to_json().dump(),
              R"({"engine_kind":null,"capabilities":{"provider":"unknown","query_language":"unknown",)"
              R"("supports_schema_introspection":false,"supports_sql_generation":false,)"
              R"("supports_window_functions":false,"supports_timeseries_analysis":false,"supports_forecasting":false,)"
              R"("supports_ml_experimental":false,"lake_zones":false,"open_table_read":false,"snapshot_ops":false,)"
              R"("hdfs_probe":false,"bigquery_batch":false}})");
    EXPECT_EQ(probe_capabilities_from_engine_kind(" Mongo ").to_json()["engine_kind"], " Mongo ");
}

}  // namespace
}  // namespace varnoth
