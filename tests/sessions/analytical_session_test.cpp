/*
 * Drives type enrichment, schema hashing and engine installs, and reads the outcome back mostly
 * through dispatcher commands. Enrichment fills in the column types, the schema is written as JSON
 * text, and the signature is a hash of that text. Installing an engine makes it active, lists its
 * schema and then records kind, signature, table names and a raised epoch in the shared session.
 * Tests that install engines build their own runtime, so their epochs start at 0. The last one
 * holds a listing open on a second thread to check how overlapping installs settle.
 */
#include "fake_engine.hpp"
#include "nl2sql/schema_signature.hpp"
#include "sessions/analytical_session.hpp"
#include "sessions/guardrails.hpp"
#include "session_runtime.hpp"

#include <gtest/gtest.h>

#include <future>
#include <limits>

namespace varnoth {
namespace {

using testing::FakeEngine;
using testing::Gate;
using testing::SessionRuntime;

// Types are recognised by parts of their text regardless of case, so the order of the rules
// decides. "INTERVAL DAY TO SECOND" also contains "int" but must become a duration, and
// "ARRAY<STRING>" must become an array before the string rule sees it. "point" contains "int" and
// ends up as int.
TEST(SchemaEnrichment, NormalizedTypesByRuleOrder) {
    const std::pair<const char*, const char*> cases[] = {
        {"BIGINT", "int"},          {"Int64", "int"},
        {"NUMBER", "int"},          {"NUMERIC(10,2)", "decimal"},
        {"Float64", "float"},       {"DOUBLE PRECISION", "float"},
        {"Boolean", "bool"},        {"TIMESTAMP WITH TIME ZONE", "datetime"},
        {"DATE", "date"},           {"Date32", "unknown"},
        {"TIME", "time"},           {"INTERVAL DAY TO SECOND", "duration"},
        {"bytea", "unknown"},       {"BLOB", "binary"},
        {"jsonb", "json"},          {"ARRAY<STRING>", "array"},
        {"MAP<STRING, STRING>", "struct"}, {"document", "struct"},
        {"character varying", "string"},   {"Utf8", "string"},
        {"uuid", "unknown"},        {"point", "int"},
    };
    for (const auto& [raw, expected] : cases) {
        // The last two members, raw and normalized type, start empty. Enrichment then copies the
        // data type into the raw type unchanged and derives the normalized one.
        SchemaInfo schema{{TableInfo{"t", {ColumnInfo{"c", raw, true, {}, {}}}}}, {}};
        enrich_schema_types(schema);
        EXPECT_EQ(schema.tables[0].columns[0].normalized_type, expected) << raw;
        EXPECT_EQ(schema.tables[0].columns[0].raw_data_type, raw);
    }
    // A raw type that is already set wins over the data type: BIGINT gives int although the column
    // says TEXT. The old normalized value "x" is replaced.
    SchemaInfo kept{{TableInfo{"t", {ColumnInfo{"c", "TEXT", true, std::string("BIGINT"), std::string("x")}}}}, {}};
    enrich_schema_types(kept);
    EXPECT_EQ(kept.tables[0].columns[0].raw_data_type, "BIGINT");
    EXPECT_EQ(kept.tables[0].columns[0].normalized_type, "int");
    EXPECT_EQ(schema_json_text(with_engine_kind(kept, "bigquery")),
              R"({"tables":[{"name":"t","columns":[{"name":"c","data_type":"TEXT","nullable":true,)"
              R"("raw_data_type":"BIGINT","normalized_type":"int"}]}],"engine_kind":"bigquery"})");
}

// Follows one session through no engine, a working one, one whose listing fails, and none again.
TEST(AnalyticalSession, StartsEmptyAndEveryInstallBumpsTheEpoch) {
    SessionRuntime rt;
    Json start = rt.ok("get_analytical_session");
    EXPECT_EQ(start["epoch"], 0);
    EXPECT_EQ(start["engineKind"], nullptr);
    EXPECT_EQ(start["schemaSignature"], "");
    EXPECT_EQ(rt.ok("get_active_profile_key"), "");
    EXPECT_EQ(rt.error("get_schema_info"), "No engine configured. Please configure a directory first.");
    // The failed schema read before this did not count as an install.
    EXPECT_EQ(rt.ok("get_analytical_session")["epoch"], 0);
    Json probe = rt.ok("probe_connector_capabilities");
    EXPECT_EQ(probe["engine_kind"], nullptr);
    EXPECT_EQ(probe["capabilities"]["provider"], "unknown");

    Json tables = rt.ok("configure_local_stub_engine");
    Json session = rt.ok("get_analytical_session");
    EXPECT_EQ(session["epoch"], 1);
    EXPECT_EQ(session["engineKind"], "local_stub");
    EXPECT_EQ(session["tableNames"], tables);
    // The page can hash what get_schema_info returns and get the stored signature.
    Json schema = rt.ok("get_schema_info");
    // Holds only if the dumped answer is byte for byte the text that was hashed for the session,
    // including the order of its keys.
    EXPECT_EQ(session["schemaSignature"], schema_signature(schema.dump()));
    EXPECT_EQ(rt.ok("probe_connector_capabilities")["engine_kind"], "local_stub");

    // A listing that fails keeps the kind and clears the schema; no engine clears everything.
    install_engine(rt.app(), std::make_shared<FakeEngine>("broken", nullptr, []() -> SchemaInfo {
                       throw Error("listing failed");
                   }));
    session = rt.ok("get_analytical_session");
    EXPECT_EQ(session["epoch"], 2);
    EXPECT_EQ(session["engineKind"], "broken");
    EXPECT_EQ(session["schemaSignature"], "");
    EXPECT_EQ(session["tableNames"], Json::array());
    install_engine(rt.app(), nullptr);
    EXPECT_EQ(rt.ok("get_analytical_session")["engineKind"], nullptr);

    // At the highest value the next refresh leaves the epoch where it is, instead of wrapping
    // round to 0.
    rt.app().analytical_session->with([](auto& s) { s.epoch = std::numeric_limits<uint64_t>::max(); });
    refresh_analytical_session(rt.app());
    EXPECT_EQ(current_epoch(rt.app()), std::numeric_limits<uint64_t>::max());
}

TEST(AnalyticalSession, SignaturesDifferWithNullabilityOrderAndKind) {
    // Takes the schema by value, so enriching it leaves base unchanged for the next comparison.
    auto signature = [](SchemaInfo s) {
        enrich_schema_types(s);
        return schema_signature(schema_json_text(s));
    };
    // a and a_not_null differ only in the nullable flag, so the first comparison isolates that
    // flag. The next two change only the column order and only the engine kind.
    ColumnInfo a{"a", "INT", true, {}, {}}, b{"b", "INT", true, {}, {}}, a_not_null{"a", "INT", false, {}, {}};
    SchemaInfo base{{TableInfo{"t", {a, b}}}, {}};
    EXPECT_NE(signature(base), signature(SchemaInfo{{TableInfo{"t", {a_not_null, b}}}, {}}));
    EXPECT_NE(signature(base), signature(SchemaInfo{{TableInfo{"t", {b, a}}}, {}}));
    EXPECT_NE(signature(base), signature(with_engine_kind(base, "x")));
}

// The slow install starts first and finishes last, yet the session must end up describing the
// engine installed last.
TEST(AnalyticalSession, ASlowListingBlocksNothingAndTheLastInstallIsDescribed) {
    SessionRuntime rt;
    Gate listing;
    auto slow = std::make_shared<FakeEngine>("slow", nullptr, [&] {
        listing.wait();
        return SchemaInfo{};
    });
    auto fast = std::make_shared<FakeEngine>("fast");
    // Needs its own thread, since the listing blocks until the gate opens. Don't return from the
    // test before that: the future's destructor waits for the thread and could hang.
    auto first = std::async(std::launch::async, [&] { install_engine(rt.app(), slow); });
    while (slow->listings.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // While the slow engine lists, queries, commands and another install go through.
    EXPECT_EQ(rt.ok("get_analytical_session")["epoch"], 0);
    install_engine(rt.app(), fast);
    EXPECT_TRUE(run_data_plane_query(rt.app(), "select 1").ok());
    listing.open();
    // Waits for the slow install to finish and would rethrow an exception from it.
    first.get();

    Json session = rt.ok("get_analytical_session");
    EXPECT_EQ(session["epoch"], 2);  // both refreshes counted
    // The slow refresh ends second and raises the epoch to 2, but must not write its own kind over
    // "fast".
    EXPECT_EQ(session["engineKind"], "fast");
    EXPECT_EQ(rt.app().active_engine->get(), fast);
}

}  // namespace
}  // namespace varnoth
