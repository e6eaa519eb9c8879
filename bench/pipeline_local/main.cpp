// A local pipeline run against the same SQL on bare DuckDB, in one run: a ~10-million-row Parquet
// fixture joined to a small CSV, filtered, aggregated and copied to Parquet, submitted through
// the run submission (plan, lease, run session, log lines, lineage, gate, final row) on the folder
// engine, versus the same statements on a fresh bare connection.
// Prints RESULT pipeline_local_ratio (run / bare, best of several rounds).
#include "memory/knowledge_base.hpp"
#include "pipeline/spec_store_service.hpp"
#include "query_engine/embedded/duckdb_handles.hpp"
#include "query_engine/embedded/local_file_engine.hpp"
#include "query_engine/embedded/private_dir.hpp"
#include "runs/session_release.hpp"
#include "runs/submission.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace varnoth;
namespace fs = std::filesystem;
constexpr int kRounds = 5;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void run_or_die(duckdb_connection con, const std::string& sql) {
    embedded::Result result;
    if (duckdb_query(con, sql.c_str(), result.out()) == DuckDBError) {
        std::fprintf(stderr, "pipeline_local: %s\n%s\n", sql.c_str(), duckdb_result_error(result.get()));
        std::exit(1);
    }
}

std::vector<std::string> steps(const fs::path& out) {
    return {"CREATE TABLE filtered AS SELECT e.id, e.grp, e.x, d.label FROM events e JOIN dims d ON e.grp = d.grp "
            "WHERE e.x > 0.1",
            "CREATE TABLE totals AS SELECT label, count(*) AS n, sum(x) AS s, avg(x) AS a FROM filtered GROUP BY label",
            "COPY totals TO '" + (out / "totals.parquet").string() + "' (FORMAT parquet)"};
}

// The same statements on a fresh in-memory database with views over the same files.
double bare_round(const fs::path& data, const fs::path& out) {
    auto start = Clock::now();
    embedded::Database db;
    embedded::Connection con;
    if (duckdb_open(nullptr, db.out()) == DuckDBError || duckdb_connect(db.get(), con.out()) == DuckDBError) {
        std::fprintf(stderr, "pipeline_local: cannot open DuckDB\n");
        std::exit(1);
    }
    run_or_die(con.get(), "CREATE VIEW events AS SELECT * FROM read_parquet('" + (data / "events.parquet").string() + "')");
    run_or_die(con.get(), "CREATE VIEW dims AS SELECT * FROM read_csv('" + (data / "dims.csv").string() + "')");
    for (const auto& sql : steps(out)) run_or_die(con.get(), sql);
    return seconds_since(start);
}

double run_round(const KnowledgeBase& kb, std::shared_ptr<const QueryEngine> engine) {
    auto start = Clock::now();
    const auto outcome = runs::submit_pipeline_run_execution(kb, std::move(engine), "bench", "rt_local_stub");
    const double seconds = seconds_since(start);
    // The session closes behind the answer; the next round starts once it has, as the bare
    // round's database is closed before the next round starts.
    runs::wait_for_released_run_sessions();
    if (outcome.status != "succeeded") {
        std::fprintf(stderr, "pipeline_local: run %s ended %s\n", outcome.run_id.c_str(), outcome.status.c_str());
        std::exit(1);
    }
    return seconds;
}

}  // namespace

int main() {
    embedded::PrivateDir dir;
    const fs::path data = dir.path() / "data", out = dir.path() / "out";
    fs::create_directories(data);
    fs::create_directories(out);
    {
        embedded::Database db;
        embedded::Connection con;
        if (duckdb_open(nullptr, db.out()) == DuckDBError || duckdb_connect(db.get(), con.out()) == DuckDBError) return 1;
        auto start = Clock::now();
        run_or_die(con.get(), "COPY (SELECT i AS id, i % 1000 AS grp, random() AS x FROM range(10000000) t(i)) TO '" +
                                  (data / "events.parquet").string() + "' (FORMAT parquet)");
        run_or_die(con.get(), "COPY (SELECT i AS grp, 'label ' || (i % 37) AS label FROM range(1000) t(i)) TO '" +
                                  (data / "dims.csv").string() + "' (HEADER)");
        std::printf("fixtures: %.1f s\n", seconds_since(start));
    }

    auto kb = KnowledgeBase::init(dir.path() / "knowledge.db");
    Json nodes = Json::array();
    Json edges = Json::array();
    const auto sql = steps(out);
    for (size_t i = 0; i < sql.size(); ++i) {
        Json node = {{"id", "s" + std::to_string(i)}, {"sql", sql[i]}};
        if (i + 1 == sql.size()) node["sink_uri"] = (out / "totals.parquet").string();
        nodes.push_back(node);
        if (i > 0) edges.push_back({{"from", "s" + std::to_string(i - 1)}, {"to", "s" + std::to_string(i)}});
    }
    pipeline::upsert_pipeline_spec(kb, "bench", "bench", Json{{"version", 2}, {"nodes", nodes}, {"edges", edges}}.dump(),
                                   std::nullopt);
    auto engine = std::make_shared<LocalFileEngine>(data);
    engine->discover_and_load_files();

    double best_bare = 1e9, best_run = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        const double bare = bare_round(data, out);
        const double run = run_round(kb, engine);
        std::printf("round %d: bare %.1f ms, run %.1f ms\n", round + 1, bare * 1000, run * 1000);
        best_bare = std::min(best_bare, bare);
        best_run = std::min(best_run, run);
    }
    std::printf("RESULT pipeline_local_bare_ms %.1f ms\n", best_bare * 1000);
    std::printf("RESULT pipeline_local_run_ms %.1f ms\n", best_run * 1000);
    std::printf("RESULT pipeline_local_ratio %.3f ratio\n", best_run / best_bare);
    return 0;
}
