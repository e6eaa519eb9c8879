// The page's query path against bare DuckDB in one run: the same GROUP BY over a 10-million-row
// Parquet file (a) submitted with submit_query_execution_job and polled with
// get_query_execution_result through the dispatcher, and (b) on a bare DuckDB connection with
// every chunk fetched. Best of several rounds each. The page polls every 150 ms; here the poll
// interval is 2 ms so the figure measures the path, not the poll timer.
// Also the end-to-end time of a trivial query (SELECT 1) through the dispatcher's execute_query,
// less the same query on a bare connection.
// Prints RESULT query_path_ratio and RESULT query_overhead_ms.
#include "app/app_runtime.hpp"
#include "memory/knowledge_base.hpp"
#include "query_engine/embedded/duckdb_handles.hpp"
#include "query_engine/embedded/private_dir.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace varnoth;
constexpr int kRounds = 5;
constexpr int kTrivialRounds = 300;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "query_path: %s\n", what.c_str());
    std::exit(1);
}

Json call(const Dispatcher& dispatcher, const std::string& name, const Json& args) {
    std::promise<std::pair<bool, std::string>> reply;
    auto answer = reply.get_future();
    dispatcher.invoke(name, Payload{args.dump()},
                      [&reply](bool ok, std::string body) { reply.set_value({ok, std::move(body)}); });
    auto [ok, body] = answer.get();
    if (!ok) die(name + ": " + body);
    return Json::parse(body);
}

void bare_query(duckdb_connection con, const std::string& sql) {
    embedded::Result result;
    if (duckdb_query(con, sql.c_str(), result.out()) == DuckDBError) die(duckdb_result_error(result.get()));
    while (duckdb_data_chunk chunk = duckdb_fetch_chunk(*result.get())) duckdb_destroy_data_chunk(&chunk);
}

double page_round(const Dispatcher& dispatcher, const std::string& sql, uint64_t epoch) {
    auto start = Clock::now();
    std::string id = call(dispatcher, "submit_query_execution_job", {{"sql", sql}, {"clientSessionEpoch", epoch}})
                         ["job_id"].get<std::string>();
    for (;;) {
        Json view = call(dispatcher, "get_query_execution_result", {{"jobId", id}});
        std::string status = view["status"];
        if (status == "completed") {
            if (view["result"]["rows"].empty()) die("no rows");
            return ms_since(start);
        }
        if (status == "failed" || status == "canceled") die("job " + status + ": " + view["error"].dump());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    embedded::PrivateDir dir;
    std::filesystem::create_directory(dir.path() / "data");
    const std::string parquet = (dir.path() / "data" / "events.parquet").string();

    embedded::Database db;
    embedded::Connection bare;
    if (duckdb_open(nullptr, db.out()) == DuckDBError || duckdb_connect(db.get(), bare.out()) == DuckDBError)
        die("cannot open DuckDB");
    bare_query(bare.get(), "COPY (SELECT i AS id, i % 1000 AS grp, random() AS x FROM range(10000000) t(i)) TO '" +
                               parquet + "' (FORMAT parquet)");

    auto runtime = build_app_runtime(nullptr);
    runtime->app->knowledge_base->set(
        std::make_shared<KnowledgeBase>(KnowledgeBase::init(dir.path() / "kb" / "knowledge.db")));
    const Dispatcher& dispatcher = *runtime->dispatcher;
    call(dispatcher, "configure_local_engine", {{"path", (dir.path() / "data").string()}});
    uint64_t epoch = call(dispatcher, "get_analytical_session", Json::object())["epoch"];

    const std::string grouped = "SELECT grp, count(*) AS n, sum(x) AS total FROM events GROUP BY grp ORDER BY grp";
    const std::string bare_grouped = "SELECT grp, count(*) AS n, sum(x) AS total FROM read_parquet('" + parquet +
                                     "') GROUP BY grp ORDER BY grp";
    double best_page = 1e18, best_bare = 1e18;
    for (int round = 0; round < kRounds; ++round) {
        best_page = std::min(best_page, page_round(dispatcher, grouped, epoch));
        auto start = Clock::now();
        bare_query(bare.get(), bare_grouped);
        best_bare = std::min(best_bare, ms_since(start));
    }

    std::vector<double> trivial, bare_trivial;
    for (int round = 0; round < kTrivialRounds; ++round) {
        auto start = Clock::now();
        call(dispatcher, "execute_query", {{"sql", "SELECT 1"}, {"clientSessionEpoch", epoch}});
        trivial.push_back(ms_since(start));
        start = Clock::now();
        bare_query(bare.get(), "SELECT 1");
        bare_trivial.push_back(ms_since(start));
    }
    double overhead = std::max(0.0, median(trivial) - median(bare_trivial));

    std::printf("group_by_page_path_ms %.1f\n", best_page);
    std::printf("group_by_bare_duckdb_ms %.1f\n", best_bare);
    std::printf("select1_dispatcher_ms %.3f (median)\n", median(trivial));
    std::printf("select1_bare_ms %.3f (median)\n", median(bare_trivial));
    std::printf("RESULT query_path_ratio %.2f x\n", best_page / best_bare);
    std::printf("RESULT query_overhead_ms %.3f ms\n", overhead);
    return 0;
}
