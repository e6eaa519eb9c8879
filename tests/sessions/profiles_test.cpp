/*
 * Follows a saved connection profile from its stored JSON to a live engine, and then to the
 * queries run on that engine. The first tests call the parsing helpers and the engine builder
 * directly; the later ones send commands through a SessionRuntime and then read the session, the
 * events or the engine cache to see what changed. Two paths must be kept apart. Activating or
 * configuring installs the single active engine and raises the session epoch, while a query that
 * names a profile key uses the engine cache instead. The order of commands matters within a test,
 * because the expected epochs count the installs made so far.
 */
#include "fake_engine.hpp"
#include "memory/temp_dir.hpp"
#include "sessions/activation.hpp"
#include "sessions/analytical_session.hpp"
#include "sessions/profile_engines.hpp"
#include "session_runtime.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace varnoth {
namespace {

using testing::FakeEngine;
using testing::SessionRuntime;

TEST(ProfileSettings, PortsAndFirstStrings) {
    // A string port may carry a plus sign but no leading space, and a fraction, a negative or a
    // value above 65535 gives the fallback. 70000 must not wrap to 4464 (70000 - 65536) on its way
    // into the uint16_t. Zero is in range, so it is returned as 0 and not replaced by 5432.
    const std::pair<const char*, uint16_t> ports[] = {
        {R"({"port":5433})", 5433}, {R"({"port":"5433"})", 5433}, {R"({"port":"+5433"})", 5433},
        {R"({"port":" 5433"})", 5432}, {R"({"port":"-1"})", 5432}, {R"({"port":5432.5})", 5432},
        {R"({"port":70000})", 5432}, {R"({"port":"70000"})", 5432}, {R"({"port":0})", 0},
        {R"({"port":-3})", 5432}, {"[]", 5432},
    };
    for (const auto& [config, expected] : ports) EXPECT_EQ(profile_port(Json::parse(config), 5432), expected) << config;
    // The keys are tried in the order given, and a value that is not a string or is empty is
    // passed over: 42 gives way to "ana", and the empty sslMode to "require".
    Json config = Json::parse(R"({"user":42,"username":"ana","sslMode":"","ssl_mode":"require"})");
    EXPECT_EQ(first_config_string(config, {"user", "username"}), "ana");
    EXPECT_EQ(first_config_string(config, {"sslMode", "ssl_mode"}), "require");
    EXPECT_EQ(first_config_string(config, {"missing"}), "");
}

TEST(ProfileSettings, ChecksAndUnsupportedProviders) {
    // Turns the outcome of a build into a string: the exception's text when the build throws, an
    // empty string when it succeeds. The secrets stay empty unless a case passes some.
    auto failure = [](const std::string& provider, const std::string& config, SecretMap secrets = {}) {
        memory::ConnectionProfileRow row;
        row.provider = provider;
        row.public_config_json = config;
        try {
            build_engine_from_profile(row, secrets);
            return std::string();
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
    };
    // Config that is valid JSON but no object, and config that does not parse, both act like a
    // config without settings. The user gets the ordinary missing-field message and not a parse
    // error.
    EXPECT_EQ(failure("postgres", "[1]"), "Host is required");
    EXPECT_EQ(failure("postgres", "not json"), "Host is required");
    // A database name of one space counts as missing.
    EXPECT_EQ(failure("redshift", R"({"host":"h","database":" "})"), "Database name is required");
    EXPECT_EQ(failure("local", "{}"), "Local engine: path missing from saved profile");
    // Provider names are matched exactly, with no case folding and no trimming, and the message
    // quotes the name as it was stored.
    EXPECT_EQ(failure("Postgres", "{}"), "Provider 'Postgres' is not supported for one-click activation");
    EXPECT_EQ(failure(" postgres", "{}"), "Provider ' postgres' is not supported for one-click activation");
    // The MongoDB URI is looked for among the secrets, so no public config field can make up for
    // the empty map here.
    EXPECT_EQ(failure("mongodb", "{}"), "MongoDB: connection URI not found in keychain");
    EXPECT_EQ(failure("bigquery", "{}"), "BigQuery: project_id missing from saved profile");
    // extraHeadersJson is a string that itself holds JSON. "[1]" parses well but is an array, so
    // it is refused.
    EXPECT_EQ(failure("rest_json", R"({"url":"http://x","extraHeadersJson":"[1]"})"),
              "extraHeadersJson must be a JSON object");
    // The stub needs neither settings nor secrets; the empty string means that the build
    // succeeded.
    EXPECT_EQ(failure("local_stub", "{}"), "");

    // One value that is not a string rejects the whole map, and so does a top level that is not an
    // object. A repeated key is accepted and its last value wins.
    EXPECT_FALSE(decode_secret_map(R"({"password":5})"));
    EXPECT_FALSE(decode_secret_map("[]"));
    EXPECT_EQ(decode_secret_map(R"({"password":"a","password":"b"})")->at("password"), "b");
}

TEST(Activation, AStubProfileBecomesTheActiveEngine) {
    SessionRuntime rt;
    // A failed lookup must leave the session as it was, so the epoch is still 0 and the engine
    // cache is still empty.
    EXPECT_EQ(rt.error("activate_profile", {{"profileKey", "nope"}}), "Connection profile 'nope' not found");
    EXPECT_EQ(rt.ok("get_analytical_session")["epoch"], 0);
    EXPECT_TRUE(rt.app().engine_cache->get().empty());

    // The secret {"password":5} is one that decode_secret_map refuses, yet the stub profile must
    // still activate, as it needs no secret.
    rt.save_profile("demo", "local_stub", Json::object(), Json::parse(R"({"password":5})"), "Demo");
    Json result = rt.ok("activate_profile", {{"profileKey", "demo"}});
    // The activation answers with the broader kind "local", while the session below reports
    // "local_stub" for the same engine. Callers must not compare the two fields.
    EXPECT_EQ(result["engineKind"], "local");
    EXPECT_EQ(result["profileKey"], "demo");
    EXPECT_EQ(result["label"], "Demo");
    Json session = rt.ok("get_analytical_session");
    EXPECT_EQ(session["engineKind"], "local_stub");
    EXPECT_EQ(session["activeProfileKey"], "demo");
    EXPECT_EQ(session["activeLabel"], "Demo");
    EXPECT_EQ(session["tableNames"], result["tables"]);
    EXPECT_EQ(rt.ok("get_active_profile_key"), "demo");
    // Activating also stamps the stored profile row with the time of its last use.
    EXPECT_TRUE(rt.kb().get_connection_profile(rt.workspace(), "demo")->last_used_at.has_value());

    EngineRef first = rt.app().active_engine->get();
    rt.ok("activate_profile", {{"profileKey", "demo"}});
    EXPECT_NE(rt.app().active_engine->get(), first);  // a fresh engine each time
    // The epoch counts installs, not distinct profiles: activating "demo" twice takes it from 0 to
    // 2.
    EXPECT_EQ(rt.ok("get_analytical_session")["epoch"], 2);

    // A configure command replaces the engine and leaves the profile in the session.
    rt.ok("configure_local_stub_engine");
    EXPECT_EQ(rt.ok("get_analytical_session")["activeProfileKey"], "demo");
}

// Profile keys are unique only within a workspace. An activation asked in one workspace reaches
// the back end after a switch when it waited its turn in the page; it must not activate the other
// workspace's profile of the same key.
TEST(Activation, TheWorkspaceAskedInIsLookedUpAndMustStillBeActive) {
    SessionRuntime rt;
    rt.save_profile("pg", "local_stub", Json::object(), std::nullopt, "Main's");
    const std::string main = rt.workspace();
    // Creating a workspace does not make it active, so the first activation below still finds main
    // active. The switch comes later, with set_active_workspace.
    const std::string other = rt.kb().create_workspace("Other", std::nullopt, std::nullopt).workspace_id;
    // The same key "pg" now exists in both workspaces, and only the labels tell which profile an
    // activation picked.
    rt.kb().upsert_connection_profile(other, "pg", "Other's", "local_stub", "{}", false);

    EXPECT_EQ(rt.ok("activate_profile", {{"profileKey", "pg"}, {"workspaceId", main}})["label"], "Main's");
    rt.kb().set_active_workspace(other);
    EXPECT_EQ(rt.error("activate_profile", {{"profileKey", "pg"}, {"workspaceId", main}}),
              "Connection profile 'pg' was not activated: workspace '" + main + "' is no longer the active workspace");
    Json session = rt.ok("get_analytical_session");
    // The refused activation installed nothing: the epoch stays at 1 and the session keeps the
    // label of the earlier success.
    EXPECT_EQ(session["epoch"], 1);
    EXPECT_EQ(session["activeLabel"], "Main's");

    EXPECT_EQ(rt.ok("activate_profile", {{"profileKey", "pg"}, {"workspaceId", other}})["label"], "Other's");
    // Without a workspace the active one's profile, as before.
    EXPECT_EQ(rt.ok("activate_profile", {{"profileKey", "pg"}})["label"], "Other's");
}

// A page reloaded while an install was out never gets its answer; the event tells it.
TEST(EngineInstalls, EachSuccessfulInstallTellsThePageTheNewEpoch) {
    SessionRuntime rt;
    testing::TempDir folder;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the local engine is pointed at the folder.
    std::ofstream(folder / "orders.csv") << "id\n1\n";
    rt.save_profile("demo", "local_stub", Json::object());
    const std::pair<const char*, Json> installs[] = {
        {"configure_local_stub_engine", Json::object()},
        {"configure_local_engine", {{"path", folder.path().string()}}},
        {"activate_profile", {{"profileKey", "demo"}}},
    };
    uint64_t epoch = 0;
    for (const auto& [command, args] : installs) {
        rt.ok(command, args);
        auto events = rt.events().events();
        // The epoch is raised inside the assertion, so the checks below already use the new value.
        // One event per install keeps the event count and the epoch equal: 1, 2, then 3.
        ASSERT_EQ(events.size(), ++epoch) << command;
        EXPECT_EQ(events.back().first, "zolan://engine_installed") << command;
        EXPECT_EQ(events.back().second, Json({{"epoch", epoch}})) << command;
    }
    // Both failures come after three successes, so the event count must stay at 3.
    rt.error("configure_local_engine", {{"path", (folder / "missing").string()}});
    rt.error("activate_profile", {{"profileKey", "nope"}});
    EXPECT_EQ(rt.events().events().size(), epoch) << "a failed install changes nothing and tells nothing";
}

TEST(EngineCache, AnEntryIsRebuiltWhenItsProfileSecretOrWorkspaceChanges) {
    SessionRuntime rt;
    rt.save_profile("p", "local_stub", Json::parse(R"({"v":1})"), Json::parse(R"({"token":"one"})"));
    // Looks straight into the cache, without running a query, and gives an empty reference when
    // "p" has no entry.
    auto cached = [&] { return rt.app().engine_cache->with([](auto& c) { return c.count("p") ? c.at("p").engine : nullptr; }); };

    rt.ok("execute_query", {{"sql", "select 1"}, {"profileKey", "p"}});
    EngineRef a = cached();
    ASSERT_TRUE(a);
    rt.ok("execute_query", {{"sql", "select 1"}, {"profileKey", "p"}, {"clientSessionEpoch", 99}});
    EXPECT_EQ(cached(), a);  // unchanged profile: same engine; the epoch is not checked on a profile

    // Only the public config changes here, from v 1 to v 2, while the secret stays the same. That
    // alone must lead to a new engine.
    rt.save_profile("p", "local_stub", Json::parse(R"({"v":2})"), Json::parse(R"({"token":"one"})"));
    rt.ok("execute_query", {{"sql", "select 1"}, {"profileKey", "p"}});
    EngineRef b = cached();
    EXPECT_NE(b, a);

    // Now only the secret changes and the profile row is left alone, so the cache has to compare
    // the secret as well as the row.
    save_credential_secret(rt.keychain(), rt.workspace(), "p", R"({"token":"two"})");
    rt.ok("execute_query", {{"sql", "select 1"}, {"profileKey", "p"}});
    EngineRef c = cached();
    EXPECT_NE(c, b);

    // Another workspace becomes active: its profiles only.
    auto other = rt.kb().create_workspace("Other", std::nullopt, std::nullopt).workspace_id;
    rt.kb().set_active_workspace(other);
    EXPECT_EQ(rt.error("execute_query", {{"sql", "select 1"}, {"profileKey", "p"}}), "Connection profile 'p' not found");
    // The failed lookup also removes the entry, so an engine built for the first workspace does
    // not stay under a key that the other one could use.
    EXPECT_FALSE(cached());

    // Back in the first workspace, the next query fills the cache again. Without that, the empty
    // cache checked after the delete would prove nothing.
    rt.kb().set_active_workspace(rt.workspace());
    rt.ok("execute_query", {{"sql", "select 1"}, {"profileKey", "p"}});
    rt.kb().delete_connection_profile(rt.workspace(), "p");
    EXPECT_EQ(rt.error("execute_query", {{"sql", "select 1"}, {"profileKey", "p"}}), "Connection profile 'p' not found");
    EXPECT_FALSE(cached());
}

TEST(DirectQuery, EpochViewsAndTruncationForBackEndCallers) {
    SessionRuntime rt;
    EXPECT_EQ(rt.error("execute_query", {{"sql", "select 1"}}),
              "engine_not_configured: No engine configured. Please configure a directory first.");
    auto engine = std::make_shared<FakeEngine>("duckdb", [](std::string_view, const CancelToken&) {
        return QueryResult::make({"x"}, {{Json(1)}, {Json(2)}, {Json(3)}});
    });
    install_engine(rt.app(), engine);
    // The install above moved the epoch from 0 to 1, so a client still holding 0 is refused before
    // its SQL runs.
    EXPECT_EQ(rt.error("execute_query", {{"sql", "select 1"}, {"clientSessionEpoch", 0}}),
              "Stale analytical session (client epoch 0, current 1). Reconnect or refresh the data source.");

    {
        // The inner block gives the connection up before the query command needs the knowledge
        // base.
        auto conn = rt.kb().acquire();
        conn->execute(
            "INSERT INTO logical_views (view_id, name, sql_definition, created_at, updated_at) "
            "VALUES ('v1', 'orders', 'SELECT 1 AS id', '2024-01-01', '2024-01-01')");
    }
    // The view is put in front as a WITH clause and the caller's SQL follows unchanged, so the
    // quoted text 'orders' is not touched.
    rt.ok("execute_query", {{"sql", "select * from orders where note = 'orders'"}, {"clientSessionEpoch", 1}});
    EXPECT_EQ(engine->last_sql(),
              "WITH \"orders\" AS (\nSELECT 1 AS id\n) select * from orders where note = 'orders'");

    // The engine returns three rows, so a cap of 2 cuts one. The environment belongs to the whole
    // process and is cleared before the checks, or later tests would run under this cap.
    setenv("VARNOTH_QUERY_ROW_CAP", "2", 1);
    Json page = rt.ok("execute_query", {{"sql", "select x"}});
    // The same query is also run through the C++ call, because the command's answer has no
    // truncation fields; only this result shows the flag and its reason.
    CappedResult direct = execute_direct_query(rt.app(), rt.keychain(), "select x", std::nullopt, std::nullopt);
    unsetenv("VARNOTH_QUERY_ROW_CAP");
    EXPECT_EQ(page.size(), 3u);  // columns, rows, row_count: nothing else
    EXPECT_EQ(page["row_count"], 2);
    EXPECT_TRUE(direct.truncated);
    EXPECT_EQ(direct.truncation_reason, "Result truncated to 2 rows (cap 2 rows).");
}

}  // namespace
}  // namespace varnoth
