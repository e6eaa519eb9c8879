// The page's query path against bare DuckDB in one run: the same GROUP BY over a 10-million-row
// Parquet file (a) submitted with submit_query_execution_job and polled with
// get_query_execution_result through the dispatcher every 2 ms, and (b) on a bare DuckDB
// connection with every chunk fetched. Medians of three rounds after a warm-up round, the two
// sides alternating so they see the same machine load.
// Also the end-to-end time of a trivial query (SELECT 1) through the dispatcher's execute_query,
// less the same query on a bare connection.
// Prints RESULT query_path_ratio and RESULT query_overhead_ms.
#include "app/app_runtime.hpp"
#include "memory/knowledge_base.hpp"
#include "query_engine/embedded/duckdb_handles.hpp"
#include "query_engine/embedded/private_dir.hpp"
#include "support/page_road.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace varnoth;
using namespace varnoth::bench;
constexpr int kRounds = 3;
constexpr int kTrivialRounds = 300;

void bare_query(duckdb_connection con, const std::string& sql) {
    embedded::Result result;
    if (duckdb_query(con, sql.c_str(), result.out()) == DuckDBError)
        die(std::string("query_path: ") + duckdb_result_error(result.get()));
    while (duckdb_data_chunk chunk = duckdb_fetch_chunk(*result.get())) duckdb_destroy_data_chunk(&chunk);
}

}  // namespace

int main() {
    embedded::PrivateDir dir;
    std::filesystem::create_directory(dir.path() / "data");
    const std::string parquet = (dir.path() / "data" / "events.parquet").string();

    embedded::Database db;
    embedded::Connection bare;
    if (duckdb_open(nullptr, db.out()) == DuckDBError || duckdb_connect(db.get(), bare.out()) == DuckDBError)
        die("query_path: cannot open DuckDB");
    bare_query(bare.get(), "COPY (SELECT i AS id, i % 1000 AS grp, random() AS x FROM range(10000000) t(i)) TO '" +
                               parquet + "' (FORMAT parquet)");

    auto runtime = build_app_runtime(nullptr);
    runtime->app->knowledge_base->set(
        std::make_shared<KnowledgeBase>(KnowledgeBase::init(dir.path() / "kb" / "knowledge.db")));
    const Dispatcher& dispatcher = *runtime->dispatcher;
    call_text(dispatcher, "configure_local_engine", {{"path", (dir.path() / "data").string()}});
    uint64_t epoch = Json::parse(call_text(dispatcher, "get_analytical_session", Json::object()))["epoch"];

    const std::string grouped = "SELECT grp, count(*) AS n, sum(x) AS total FROM events GROUP BY grp ORDER BY grp";
    const std::string bare_grouped = "SELECT grp, count(*) AS n, sum(x) AS total FROM read_parquet('" + parquet +
                                     "') GROUP BY grp ORDER BY grp";
    std::vector<double> page, bare_ms;
    for (int round = 0; round <= kRounds; ++round) {  // round 0 warms both up
        RoadRound road = page_road_round(dispatcher, grouped, epoch);
        if (road.rows != 1000) die("query_path: " + std::to_string(road.rows) + " groups instead of 1000");
        auto start = Clock::now();
        bare_query(bare.get(), bare_grouped);
        double bare_round = ms_since(start);
        if (round == 0) continue;
        page.push_back(road.ms);
        bare_ms.push_back(bare_round);
    }

    std::vector<double> trivial, bare_trivial;
    for (int round = 0; round < kTrivialRounds; ++round) {
        auto start = Clock::now();
        call_text(dispatcher, "execute_query", {{"sql", "SELECT 1"}, {"clientSessionEpoch", epoch}});
        trivial.push_back(ms_since(start));
        start = Clock::now();
        bare_query(bare.get(), "SELECT 1");
        bare_trivial.push_back(ms_since(start));
    }
    double overhead = std::max(0.0, median(trivial) - median(bare_trivial));

    std::printf("group_by_page_path_ms %.1f (median of %d)\n", median(page), kRounds);
    std::printf("group_by_bare_duckdb_ms %.1f (median of %d)\n", median(bare_ms), kRounds);
    std::printf("select1_dispatcher_ms %.3f (median)\n", median(trivial));
    std::printf("select1_bare_ms %.3f (median)\n", median(bare_trivial));
    std::printf("RESULT query_path_ratio %.2f x\n", median(page) / median(bare_ms));
    std::printf("RESULT query_overhead_ms %.3f ms\n", overhead);
    return 0;
}
