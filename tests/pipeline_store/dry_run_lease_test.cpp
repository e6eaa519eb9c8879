// Dry-run reports and policy, cleanup of expired artifacts, temporary writes and the run lease.
#include "support/error_of.hpp"
#include "support/kb_command_test.hpp"

#include "app/startup_task.hpp"
#include "memory/dry_run_policy_store.hpp"
#include "memory/run_lease_store.hpp"
#include "pipeline/lease_key.hpp"
#include "pipeline/temp_writes.hpp"

#include <atomic>
#include <fstream>
#include <limits>
#include <thread>

namespace varnoth::testing {
namespace {

namespace fs = std::filesystem;

// Builds a spec whose total SQL length is exactly count times sql_bytes; the entries of extra are
// set at the top level and replace a key of the same name.
Json nodes_spec(size_t count, size_t sql_bytes, Json extra = Json::object()) {
    Json spec = {{"version", 2}, {"nodes", Json::array()}, {"edges", Json::array()}};
    // The text around the filler takes 9 bytes, so sql_bytes must be at least 9; a smaller value
    // would wrap around, being unsigned.
    for (size_t i = 0; i < count; ++i)
        spec["nodes"].push_back({{"id", "n" + std::to_string(i)}, {"kind", "sql"},
                                 {"sql", "select '" + std::string(sql_bytes - 9, 'x') + "'"}});
    for (auto& [k, v] : extra.items()) spec[k] = v;
    return spec;
}

class DryRunTest : public KbCommandTest {
protected:
    Json policy(const Json& prefix, std::int64_t ttl, const std::string& cleanup, bool allow) {
        return ok("upsert_dry_run_workspace_policy", {{"tempPrefixUri", prefix}, {"retentionTtlSeconds", ttl},
                                                      {"cleanupPolicy", cleanup}, {"allowTempWrites", allow}});
    }
    // Goes through the dry run of an unsaved spec, so no pipeline has to exist.
    Json warnings(const Json& spec) { return ok("dry_run_pipeline_spec", {{"specJson", spec.dump()}})["policy_warnings"]; }
    void save(const std::string& id, const Json& spec) {
        ok("upsert_pipeline_spec", {{"pipelineId", id}, {"name", id}, {"specJson", spec.dump()}});
    }
    // A missing directory gives an empty list, so a test that expects no files also holds when the
    // directory was never created. The order of the names is not defined, so callers that expect
    // several sort them.
    std::vector<std::string> files(const fs::path& dir) {
        std::vector<std::string> out;
        if (fs::exists(dir))
            for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        return out;
    }
    TempDir temp_;
};

TEST_F(DryRunTest, ReportLimitsAndPolicyWarnings) {
    // 200 nodes of 1,280 bytes make exactly 256,000, so both the node limit and the length limit
    // are met and neither is exceeded.
    const Json at_limit = ok("dry_run_pipeline_spec", {{"specJson", nodes_spec(200, 1280).dump()}});
    for (const Json& e : at_limit["validation"]["errors"]) EXPECT_EQ(e.get<std::string>().find("aggregated"), std::string::npos);
    EXPECT_EQ(error("dry_run_pipeline_spec", {{"specJson", nodes_spec(201, 10).dump()}}), "too many nodes (max 200)");
    // 150 times 2,000 is 300,000 bytes. Unlike too many nodes, which is refused outright, this
    // still answers a full report with the error inside it and the estimates present.
    const Json over = ok("dry_run_pipeline_spec", {{"specJson", nodes_spec(150, 2000).dump()}});
    EXPECT_EQ(over["validation"]["valid"], false);
    EXPECT_EQ(over["validation"]["errors"].back(), "aggregated SQL length 300000 exceeds limit 256000");
    EXPECT_TRUE(over["estimates"]["rows"].is_number());

    EXPECT_EQ(ok("get_dry_run_workspace_policy"), nullptr);
    const Json asks = nodes_spec(1, 20, {{"dry_run", {{"allow_writes", true}}}});
    // Only the boolean true asks for writes; the text "true" does not and therefore raises no
    // policy warning.
    EXPECT_EQ(warnings(nodes_spec(1, 20, {{"dry_run", {{"allow_writes", "true"}}}})), Json::array());
    struct Case {
        Json prefix;
        std::int64_t ttl;
        const char* cleanup;
        bool allow;
        const char* warning;  // nullptr: none
    };
    // Each case gives at most one warning, that of the first rule broken. The row with a retention
    // of 0 and the cleanup "sometimes" breaks two and reports only the retention. For the cleanup
    // value blanks around it are ignored but case is not.
    const Case cases[] = {
        {"/tmp/x", 60, "delete_prefix", false, "dry_run.allow_writes is true but workspace policy disallows temp writes"},
        {nullptr, 60, "delete_prefix", true, "temp writes require dry_run_workspace_policy.temp_prefix_uri"},
        {"  ", 60, "delete_prefix", true, "temp writes require dry_run_workspace_policy.temp_prefix_uri"},
        {"/tmp/x", 0, "sometimes", true, "temp writes require retention_ttl_seconds > 0"},
        {"/tmp/x", 60, "sometimes", true, "cleanup_policy must be delete_prefix or expire_only"},
        {"/tmp/x", 60, "Expire_Only", true, "cleanup_policy must be delete_prefix or expire_only"},
        {"/tmp/x", 60, " expire_only ", true, nullptr},
    };
    // This must come before the loop, which stores a policy row. Without one, temporary writes
    // count as disallowed.
    EXPECT_EQ(warnings(asks), Json::array({cases[0].warning})) << "no policy row: the defaults";
    for (const Case& c : cases) {
        const Json row = policy(c.prefix, c.ttl, c.cleanup, c.allow);
        // The row answers the prefix as it was given, blank text included; trimming happens only
        // when it is judged.
        EXPECT_EQ(row["temp_prefix_uri"], c.prefix);
        EXPECT_EQ(row["allow_temp_writes"], c.allow ? 1 : 0);
        EXPECT_EQ(warnings(asks), c.warning ? Json::array({c.warning}) : Json::array()) << c.cleanup << " " << c.ttl;
    }
    EXPECT_EQ(error("dry_run_pipeline", {{"pipelineId", "none"}}), "pipeline not found");
    save("p", asks);
    // The policy in force is the last one of the table, which permits the writes, so the saved
    // pipeline gets no warning.
    EXPECT_EQ(ok("dry_run_pipeline", {{"pipelineId", "p"}})["policy_warnings"], Json::array());
}

TEST_F(DryRunTest, CleanupDeletesOnlyExpiredMarkersInsideTheDirectory) {
    const fs::path dir = temp_.path() / "prefix";
    const fs::path outside = temp_.path() / "outside";
    fs::create_directories(dir);
    fs::create_directories(outside);
    const std::string now = "2030-01-01T00:00:00+00:00";
    // Writes the file and its row together, since cleanup works from the rows and never looks for
    // files that have none.
    auto artifact = [&](const std::string& id, const fs::path& file, const std::string& expires_at) {
        std::ofstream(file) << "{}";
        kb_->acquire()->execute("INSERT INTO dry_run_temp_artifacts (artifact_id, pipeline_id, uri, expires_at) "
                                "VALUES (?1, 'p', ?2, ?3)",
                                {id, file.string(), expires_at});
    };
    // Four artifacts, one for each reason: expired half a second ago, expiring exactly now,
    // expired but outside the prefix, and expired but without the marker ending.
    auto reset = [&] {
        kb_->acquire()->execute("DELETE FROM dry_run_temp_artifacts");
        artifact("a", dir / "a.marker.json", "2029-12-31T23:59:59.5+00:00");
        artifact("at_instant", dir / "b.marker.json", now);
        artifact("outside", outside / "c.marker.json", "2029-01-01T00:00:00+00:00");
        artifact("not_marker", dir / "d.json", "2029-01-01T00:00:00+00:00");
    };
    struct Case {
        const char* cleanup;
        std::vector<std::string> left_in_dir;
    };
    // Files are deleted only under the exact text "delete_prefix". With a blank in front of it the
    // files stay, although the policy warnings accept a value with blanks around it.
    const Case cases[] = {{"expire_only", {"a.marker.json", "b.marker.json", "d.json"}},
                          {" delete_prefix", {"a.marker.json", "b.marker.json", "d.json"}},
                          {"delete_prefix", {"b.marker.json", "d.json"}}};
    for (const Case& c : cases) {
        // Clears what the previous case left, so that each case starts from the same files.
        for (const auto& f : fs::directory_iterator(dir)) fs::remove(f.path());
        reset();
        policy("file://" + dir.string(), 60, c.cleanup, true);
        // The answer counts rows and not files: three rows have expired in every case, while at
        // most one file is removed. The row expiring at this very instant has not expired yet.
        EXPECT_EQ(memory::cleanup_expired_dry_run_temp_artifacts(*kb_, now), 3) << c.cleanup;
        auto left = files(dir);
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, c.left_in_dir) << c.cleanup;
        EXPECT_TRUE(fs::exists(outside / "c.marker.json")) << "a uri outside the prefix keeps its file";
        EXPECT_EQ(count("SELECT count(*) FROM dry_run_temp_artifacts"), 1) << "only the row at the instant stays";
    }
    fs::remove(dir / "b.marker.json");
    // One microsecond later the remaining row has expired too.
    EXPECT_EQ(memory::cleanup_expired_dry_run_temp_artifacts(*kb_, "2030-01-01T00:00:00.000001+00:00"), 1)
        << "a file removed by hand: the row goes and counts";
    EXPECT_EQ(ok("cleanup_dry_run_temp_artifacts"), 0);
}

TEST(DryRunStartup, CleanupRunsOnceAtStartWithItsLine) {
    TempDir dir;
    const fs::path prefix = dir.path() / "prefix";
    fs::create_directories(prefix);
    const fs::path marker = prefix / "dra_p_1.marker.json";
    std::ofstream(marker) << "{}";
    {
        // The inner block closes this knowledge base before the application starts on the same
        // directory.
        auto kb = KnowledgeBase::init(dir.path() / "knowledge.db");
        memory::upsert_dry_run_workspace_policy(kb, prefix.string(), 60, "delete_prefix", true);
        kb.acquire()->execute("INSERT INTO dry_run_temp_artifacts (artifact_id, pipeline_id, uri, expires_at) "
                              "VALUES ('dra_p_1', 'p', ?1, '2001-01-01T00:00:00+00:00')",
                              {marker.string()});
    }
    auto app = AppState::create();
    ::testing::internal::CaptureStdout();
    run_startup_task(*app, dir.path());
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Cleaned 1 expired dry-run temp artifact(s).\n"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(marker));
}

class TempWriteTest : public DryRunTest {
protected:
    // The base comes first because save already sends a command. The key is computed from the same
    // spec that is saved, so it is the one the write will lease: sales.orders|curated|_no_sink,
    // with the defaults for the missing layer and sinks.
    void SetUp() override {
        DryRunTest::SetUp();
        spec_ = nodes_spec(1, 20, {{"dry_run", {{"allow_writes", true}}}, {"target_dataset_id", "sales.orders"}});
        save("p", spec_);
        key_ = pipeline::pipeline_run_lease_key(spec_);
    }
    std::int64_t leases() { return count("SELECT count(*) FROM pipeline_run_leases"); }
    // Neither level exists at the start, so a successful write has to create the directories
    // itself.
    fs::path dir() const { return temp_.path() / "tmp" / "dry"; }
    Json spec_;
    std::string key_;
};

TEST_F(TempWriteTest, WritesOneMarkerAndLeavesNoLease) {
    policy("  file://" + dir().string() + "  ", 90, "expire_only", true);
    // The fixed clock gives seconds and nanoseconds, here 5 milliseconds past the second, which
    // makes the number in the artifact id 1900000000005.
    const pipeline::InstantClock clock = [] { return time::Instant{1'900'000'000, 5'000'000}; };
    // Without a spec of its own the call uses the stored one of pipeline p.
    const auto rows = pipeline::execute_dry_run_temp_writes(*kb_, "p", std::nullopt, clock);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].artifact_id, "dra_p_1900000000005");
    EXPECT_EQ(rows[0].uri, (dir() / "dra_p_1900000000005.marker.json").string());
    // The creation time 17:46:40.005 plus the retention of 90 seconds.
    EXPECT_EQ(rows[0].expires_at, "2030-03-17T17:48:10.005+00:00");
    EXPECT_EQ(rows[0].status, "active");
    std::ifstream in(rows[0].uri);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, R"({"artifact_id":"dra_p_1900000000005","pipeline_id":"p","kind":"varnoth_dry_run_temp",)"
                       R"("created_at":"2030-03-17T17:46:40.005+00:00"})");
    EXPECT_EQ(leases(), 0);
    // The same millisecond again takes the next one; through the dispatcher the clock is real.
    EXPECT_EQ(pipeline::execute_dry_run_temp_writes(*kb_, "p", std::nullopt, clock)[0].artifact_id, "dra_p_1900000000006");
    const Json answer = ok("execute_dry_run_temp_writes", {{"pipelineId", "p"}});
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_TRUE(answer[0]["uri"].get<std::string>().ends_with(".marker.json"));
    EXPECT_EQ(leases(), 0);
}

TEST_F(TempWriteTest, RefusalsInOrderReleaseTheLease) {
    // The pipeline must exist even when the command brings its own spec, and this is found before
    // the spec is looked at.
    EXPECT_EQ(error("execute_dry_run_temp_writes", {{"pipelineId", "none"}, {"specJson", spec_.dump()}}), "pipeline not found");
    Json text_true = spec_;
    text_true["dry_run"]["allow_writes"] = "true";
    EXPECT_EQ(error("execute_dry_run_temp_writes", {{"pipelineId", "p"}, {"specJson", text_true.dump()}}),
              "spec dry_run.allow_writes is not true");
    // No policy has been stored yet, so the default refuses the write.
    EXPECT_EQ(error("execute_dry_run_temp_writes", {{"pipelineId", "p"}}),
              "dry_run.allow_writes is true but workspace policy disallows temp writes");
    for (const char* prefix : {"s3://bucket/x", "gs://b", "https://example.com/x"}) {
        policy(prefix, 60, "delete_prefix", true);
        EXPECT_EQ(error("execute_dry_run_temp_writes", {{"pipelineId", "p"}}),
                  "temp_prefix_uri must be a local file path or file:// URI in desktop builds; use RunTarget (Phase 5) "
                  "for object stores");
    }
    policy(dir().string(), 0, "delete_prefix", true);
    EXPECT_EQ(error("execute_dry_run_temp_writes", {{"pipelineId", "p"}}), "temp writes require retention_ttl_seconds > 0");
    // Adding this retention to the current time would overflow, so the expiry has to be refused as
    // out of range and not wrap to a date in the past.
    policy(dir().string(), std::numeric_limits<std::int64_t>::max(), "delete_prefix", true);
    EXPECT_EQ(error("execute_dry_run_temp_writes", {{"pipelineId", "p"}}), "dry-run artifact expiry is beyond the supported date range");
    EXPECT_EQ(files(dir()), std::vector<std::string>{}) << "the marker of a failed write is removed";
    EXPECT_EQ(leases(), 0);

    // A separator or NUL in the pipeline id is refused before anything is written.
    const fs::path fresh = temp_.path() / "fresh";
    policy(fresh.string(), 60, "delete_prefix", true);
    // The second id is built with an explicit length, because otherwise the string would end at
    // the NUL and the case would test a plain "a".
    for (const std::string& id : {std::string("a/../../x"), std::string("a\0b", 3)}) {
        save(id, spec_);
        EXPECT_EQ(error("execute_dry_run_temp_writes", {{"pipelineId", id}}).rfind("pipeline id must not contain", 0), 0u);
    }
    // Even the directory is absent, so the id was refused before any step that touches the disk.
    EXPECT_FALSE(fs::exists(fresh));

    // A failure after the marker was written leaves no file and no lease.
    kb_->acquire()->exec("CREATE TRIGGER fail_artifact BEFORE INSERT ON dry_run_temp_artifacts "
                         "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    EXPECT_EQ(error("execute_dry_run_temp_writes", {{"pipelineId", "p"}}), "disk full");
    EXPECT_EQ(files(fresh), std::vector<std::string>{});
    EXPECT_EQ(leases(), 0);
}

TEST_F(TempWriteTest, LeaseRules) {
    policy(dir().string(), 60, "delete_prefix", true);
    auto conn = kb_->acquire();
    // A lease counts as held only while its run is in status running, so the run needs a row here
    // before its lease can stop anyone.
    conn->execute("INSERT INTO pipeline_runs (run_id, pipeline_id, mode, status, summary_json) "
                  "VALUES ('pr_live', 'p', 'execute', 'running', '{}')");
    memory::acquire_pipeline_run_lease(*kb_, key_, "pr_live", "p");
    EXPECT_EQ(error("execute_dry_run_temp_writes", {{"pipelineId", "p"}}),
              "ConcurrentPipelineConflict: active run holds lease for " + key_);
    // Only the status changes and the lease row stays, which makes the holder stale.
    conn->execute("UPDATE pipeline_runs SET status = 'succeeded' WHERE run_id = 'pr_live'");
    ok("execute_dry_run_temp_writes", {{"pipelineId", "p"}});
    EXPECT_EQ(leases(), 0) << "the stale holder was evicted and the write released its own lease";

    // A "dra_" holder is stale to a run, and its release leaves the run's row.
    conn->execute("INSERT INTO pipeline_run_leases (lease_key, run_id, pipeline_id) VALUES (?1, 'dra_p_1', 'p')", {key_});
    conn->execute("INSERT INTO pipeline_runs (run_id, pipeline_id, mode, status, summary_json) "
                  "VALUES ('pr_2', 'p', 'execute', 'running', '{}')");
    memory::acquire_pipeline_run_lease(*kb_, key_, "pr_2", "p");
    // Release matches the holder as well as the key. A late release by the evicted holder
    // therefore must not free the lease that pr_2 now has.
    memory::release_pipeline_run_lease(*kb_, key_, "dra_p_1");
    EXPECT_EQ(conn->query_text("SELECT run_id FROM pipeline_run_leases WHERE lease_key = ?1", {key_}), "pr_2");
    memory::release_pipeline_run_lease(*kb_, key_, "pr_2");
    EXPECT_EQ(leases(), 0);
}

TEST_F(TempWriteTest, ConcurrentAcquirersNeverShareAKey) {
    {
        // The block gives the connection back before the threads start to acquire their own.
        auto conn = kb_->acquire();
        for (int i = 0; i < 8; ++i)
            conn->execute("INSERT INTO pipeline_runs (run_id, pipeline_id, mode, status, summary_json) "
                          "VALUES (?1, 'p', 'execute', 'running', '{}')",
                          {"pr_" + std::to_string(i)});
        // A stale holder every thread wants to evict.
        conn->execute("INSERT INTO pipeline_run_leases (lease_key, run_id, pipeline_id) VALUES ('k', 'dra_old', 'p')");
    }
    std::atomic<int> taken{0}, refused{0};
    std::vector<std::thread> threads;
    // The index is captured by value because the loop variable changes while the threads run. Any
    // exception other than a conflict would leave the thread and end the process.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            try {
                memory::acquire_pipeline_run_lease(*kb_, "k", "pr_" + std::to_string(i), "p");
                ++taken;
            } catch (const memory::LeaseConflict&) {
                ++refused;
            }
        });
    for (auto& t : threads) t.join();
    // Once one thread has evicted the stale holder, its own run is in status running, so the other
    // seven find a live lease and are refused.
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(refused, 7);
}

TEST(ExpiryTimes, FractionDigitsAndRange) {
    // The fraction takes 0, 3, 6 or 9 digits, the fewest that lose nothing: 1,500 nanoseconds need
    // nine and are written .000001500.
    const struct {
        time::Instant at;
        const char* text;
    } cases[] = {{{0, 0}, "1970-01-01T00:00:00+00:00"},
                 {{1'900'000'000, 5'000'000}, "2030-03-17T17:46:40.005+00:00"},
                 {{1'900'000'000, 2'000}, "2030-03-17T17:46:40.000002+00:00"},
                 {{1'900'000'000, 1'500}, "2030-03-17T17:46:40.000001500+00:00"},
                 {{253'402'300'799, 0}, "9999-12-31T23:59:59+00:00"}};
    for (const auto& c : cases) EXPECT_EQ(time::format_rfc3339_offset(c.at), c.text);
    // The first second of the year 10000, and below it the last second before the year 0000;
    // neither fits a year of four digits.
    EXPECT_THROW(time::format_rfc3339_offset({253'402'300'800, 0}), InvalidInput);
    EXPECT_THROW(time::format_rfc3339_offset({-62'167'219'201, 0}), InvalidInput);
}

TEST(LeaseKey, Table) {
    const std::string nbsp = "\u00a0", ideo = "\u3000";
    // The key is the target dataset, the layer and the sinks, joined by bars. Sorting the sinks
    // and dropping duplicates makes specs that list the same sinks in another order share one
    // lease. A value that is blank or not text counts as missing and gets the default, so no spec
    // is left without a key.
    const struct {
        const char* label;
        Json spec;
        const char* key;
    } cases[] = {
        {"empty object", Json::object(), "_none|curated|_no_sink"},
        {"not an object", Json::array({1}), "_none|curated|_no_sink"},
        {"trimmed, sorted, distinct",
         {{"target_dataset_id", "  sales.orders  "}, {"target_layer", "gold"},
          {"nodes", {{{"sink_uri", "s3://lake/b"}}, {{"sink_uri", " s3://lake/a "}}, {{"sink_uri", "s3://lake/b"}}, {{"id", "x"}}}}},
         "sales.orders|gold|s3://lake/a|s3://lake/b"},
        {"wrong types and blanks", {{"target_dataset_id", 42}, {"target_layer", "   "}, {"nodes", {{{"sink_uri", 5}}, {{"sink_uri", ""}}, {{"sink_uri", nullptr}}}}},
         "_none|curated|_no_sink"},
        {"byte order, case kept", {{"nodes", {{{"sink_uri", "s3://a/x"}}, {{"sink_uri", "S3://a/x"}}}}}, "_none|curated|S3://a/x|s3://a/x"},
        {"unicode white space", {{"target_dataset_id", nbsp + "d" + ideo}, {"target_layer", ideo + "silver" + nbsp}}, "d|silver|_no_sink"},
    };
    for (const auto& c : cases) EXPECT_EQ(pipeline::pipeline_run_lease_key(c.spec), c.key) << c.label;
}

}  // namespace
}  // namespace varnoth::testing
