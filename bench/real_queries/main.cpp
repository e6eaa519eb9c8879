// Analyst queries over generated local files: each runs through the page's road (submitted with
// submit_query_execution_job, polled with get_query_execution_result every 2 ms, the answer read
// from the reply text) and as the same SQL on one bare DuckDB connection over the same files (the
// row cap as a LIMIT, every value of the kept rows read). Both sides alternate round by round so
// they see the same machine load; each figure is the median of its rounds. A query runs at least
// 7 rounds, and a short one more, until each side has spent 500 ms or its share of a budget of
// jobs is used: a median of a 5 ms query is then not decided by a handful of samples. The shares
// follow what each query needs, told by two rounds of every query run first (an even share in
// table order gave the second query, the 5 ms one that sets the rows maximum, 15 rounds and the
// last 70). The budget keeps the whole run under the 200 finished jobs the application keeps, so
// every kept answer is new memory, as in a session's first queries (past 200, each new answer
// would reuse an evicted one's). The rounds start once the generated files are older than
// DuckDB's 10-second rule for its Parquet footer cache.
// Prints RESULT real_query_<name>_ratio for each query, RESULT real_query_aggregate_max_ratio and
// RESULT real_query_rows_max_ratio. `real_queries <flight rows> [query name]` runs a smaller
// fixture, or one query with a breakdown of where the app side's time goes.
#include "app/app_runtime.hpp"
#include "common/allocator_settings.hpp"
#include "memory/knowledge_base.hpp"
#include "query_engine/embedded/duckdb_handles.hpp"
#include "query_engine/embedded/private_dir.hpp"
#include "real_queries/real_queries.hpp"
#include "support/page_road.hpp"
#include "app/app_state.hpp"
#include "query_engine/engine.hpp"
#include "sessions/guardrails.hpp"
#include "sessions/query_jobs.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

using namespace varnoth;
using namespace varnoth::bench;
constexpr int kMinRounds = 7;
constexpr double kMinSideMs = 500;
constexpr int kJobBudget = 190;  // below the application's 200 kept finished jobs

// Page faults of the whole process so far (any thread's).
long page_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// Reads every value of a chunk, so the baseline pays for touching what it returns.
uint64_t touch(duckdb_data_chunk chunk) {
    uint64_t sum = 0;
    const idx_t n = duckdb_data_chunk_get_size(chunk);
    for (idx_t c = 0; c < duckdb_data_chunk_get_column_count(chunk); ++c) {
        duckdb_vector vector = duckdb_data_chunk_get_vector(chunk, c);
        embedded::LogicalType type(duckdb_vector_get_column_type(vector));
        uint64_t* validity = duckdb_vector_get_validity(vector);
        const auto* data = static_cast<const unsigned char*>(duckdb_vector_get_data(vector));
        size_t width = 0;
        switch (duckdb_get_type_id(type.get())) {
            case DUCKDB_TYPE_VARCHAR: {
                auto* strings = reinterpret_cast<const duckdb_string_t*>(data);
                for (idx_t r = 0; r < n; ++r) {
                    if (validity && !duckdb_validity_row_is_valid(validity, r)) continue;
                    duckdb_string_t s = strings[r];
                    uint32_t length = duckdb_string_t_length(s);
                    const char* text = duckdb_string_t_data(&s);
                    for (uint32_t i = 0; i < length; ++i) sum += static_cast<unsigned char>(text[i]);
                }
                continue;
            }
            case DUCKDB_TYPE_BOOLEAN: case DUCKDB_TYPE_TINYINT: case DUCKDB_TYPE_UTINYINT: width = 1; break;
            case DUCKDB_TYPE_SMALLINT: case DUCKDB_TYPE_USMALLINT: width = 2; break;
            case DUCKDB_TYPE_INTEGER: case DUCKDB_TYPE_UINTEGER: case DUCKDB_TYPE_FLOAT: case DUCKDB_TYPE_DATE:
                width = 4;
                break;
            case DUCKDB_TYPE_HUGEINT: case DUCKDB_TYPE_UHUGEINT: case DUCKDB_TYPE_INTERVAL: width = 16; break;
            default: width = 8; break;  // BIGINT, DOUBLE, TIMESTAMP and the rest of the fixture's types
        }
        for (idx_t r = 0; r < n; ++r) {
            if (validity && !duckdb_validity_row_is_valid(validity, r)) continue;
            for (size_t b = 0; b < width; ++b) sum += data[r * width + b];
        }
    }
    return sum;
}

size_t bare_round(duckdb_connection con, const std::string& sql, double& ms) {
    auto start = Clock::now();
    embedded::Result result;
    if (duckdb_query(con, sql.c_str(), result.out()) == DuckDBError) die(duckdb_result_error(result.get()));
    size_t rows = 0;
    volatile uint64_t sink = 0;
    while (duckdb_data_chunk chunk = duckdb_fetch_chunk(*result.get())) {
        rows += duckdb_data_chunk_get_size(chunk);
        sink = sink + touch(chunk);
        duckdb_destroy_data_chunk(&chunk);
    }
    ms = ms_since(start);
    return rows;
}

// Where one app round's time goes after the submit: the engine call as the job makes it, under
// the caps (the median of several, beside the bare query's in the same rounds), and the text of
// the job's result view.
std::string breakdown(const AppState& app, const std::string& sql, duckdb_connection bare,
                      const std::string& bare_sql) {
    EngineRef engine = app.active_engine->get();
    const QueryGuardrails limits = query_guardrails();
    Capped<ResultText> capped;
    std::vector<double> engine_ms, bare_ms;
    for (int round = 0; round < 4 * kMinRounds; ++round) {
        auto start = Clock::now();
        capped = engine->execute_query_text_capped(sql, ResultCaps{limits.row_cap, limits.byte_cap});
        engine_ms.push_back(ms_since(start));
        double b = 0;
        bare_round(bare, bare_sql, b);
        bare_ms.push_back(b);
    }
    QueryExecutionJob job;
    job.status = "completed";
    job.result = std::make_shared<const ResultText>(std::move(capped.result));
    auto start = Clock::now();
    std::string text = job.result_view_json_text();
    const double text_ms = ms_since(start);
    char line[160];
    std::snprintf(line, sizeof line, "engine under the caps %.2f (bare %.2f), answer text %.1f ms (%zu bytes)",
                  median(engine_ms), median(bare_ms), text_ms, text.size());
    return line;
}

// Measured rounds for each query: its need, cut to the largest common cap (never under
// kMinRounds) that keeps the total within `budget`. The long queries need the least rounds; the
// short ones split what they leave, wherever they stand in the table.
std::vector<int> share_rounds(const std::vector<int>& needs, int budget) {
    const auto total_under = [&](int cap) {
        int total = 0;
        for (int need : needs) total += std::min(need, cap);
        return total;
    };
    int cap = kMinRounds;
    while (total_under(cap + 1) > total_under(cap) && total_under(cap + 1) <= budget) ++cap;
    std::vector<int> shares;
    for (int need : needs) shares.push_back(std::min(need, cap));
    return shares;
}

// DuckDB keeps a Parquet footer between queries only for a file modified more than 10 s ago (a
// newer one may still be changing). A user's files are older than that; the fixture is made
// seconds before, so the rounds start once it is as old.
void wait_until_older_than(const std::filesystem::path& folder, std::chrono::seconds age) {
    namespace fs = std::filesystem;
    auto newest = fs::file_time_type::min();
    for (const auto& entry : fs::directory_iterator(folder)) newest = std::max(newest, entry.last_write_time());
    const auto wait = newest + age - fs::file_time_type::clock::now();
    if (wait > wait.zero()) std::this_thread::sleep_for(wait);
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return one + " (1 min), " + five + " (5 min)";
}

}  // namespace

int main(int argc, char** argv) {
    keep_freed_memory_for_reuse();  // as the application does first thing
    const uint64_t flight_rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 3000000;
    embedded::PrivateDir dir;
    const auto data = dir.path() / "data";
    std::filesystem::create_directory(data);

    embedded::Database db;
    embedded::Connection bare;
    if (duckdb_open(nullptr, db.out()) == DuckDBError || duckdb_connect(db.get(), bare.out()) == DuckDBError)
        die("real_queries: cannot open DuckDB");
    auto fixture_start = Clock::now();
    try {
        bench::write_fixture(bare.get(), data, flight_rows);
        for (const auto& statement : bench::bare_view_statements(data)) {
            embedded::Result ignored;
            if (duckdb_query(bare.get(), statement.c_str(), ignored.out()) == DuckDBError)
                die(duckdb_result_error(ignored.get()));
        }
    } catch (const std::exception& e) {
        die(e.what());
    }
    std::printf("fixture: %llu flight rows written in %.0f ms\n", static_cast<unsigned long long>(flight_rows),
                ms_since(fixture_start));

    wait_until_older_than(data, std::chrono::seconds(11));

    auto runtime = build_app_runtime(nullptr);
    runtime->app->knowledge_base->set(
        std::make_shared<KnowledgeBase>(KnowledgeBase::init(dir.path() / "kb" / "knowledge.db")));
    const Dispatcher& dispatcher = *runtime->dispatcher;
    call_text(dispatcher, "configure_local_engine", {{"path", data.string()}});
    const uint64_t epoch = Json::parse(call_text(dispatcher, "get_analytical_session", Json::object()))["epoch"];
    const uint64_t row_cap = query_guardrails().row_cap;

    const std::string only = argc > 2 ? argv[2] : "";
    std::vector<const bench::RealQuery*> chosen;
    for (const auto& query : bench::real_queries())
        if (only.empty() || query.name == only) chosen.push_back(&query);
    // Every query first runs two rounds on each side, to warm up and to tell how many rounds it
    // needs. Its quickest of the four is the guide: a slow one may be load, and a need set too
    // high costs nothing, as a query stops once both sides have spent their time.
    std::vector<int> needs;
    for (const bench::RealQuery* query : chosen) {
        const std::string bare_sql = query->returns_rows ? bench::with_row_cap(query->sql, row_cap) : query->sql;
        double quickest = std::numeric_limits<double>::max();
        for (int round = 0; round < 2; ++round) {
            double bare_ms = 0;
            bare_round(bare.get(), bare_sql, bare_ms);
            quickest = std::min({quickest, page_road_round(dispatcher, query->sql, epoch).ms, bare_ms});
        }
        needs.push_back(std::max(kMinRounds, static_cast<int>(std::ceil(kMinSideMs / std::max(quickest, 0.1)))));
    }
    // What is left of the budget once those and one query's breakdown are counted.
    const std::vector<int> shares =
        share_rounds(needs, kJobBudget - 2 * static_cast<int>(chosen.size()) - (only.empty() ? 0 : 1));

    std::printf("load average at start: %s\n", load_average().c_str());
    std::printf("%-22s %10s %10s %7s %7s %7s\n", "query", "app_ms", "bare_ms", "ratio", "rows", "rounds");
    double aggregate_max = 0, rows_max = 0;
    std::vector<std::pair<std::string, double>> ratios;
    for (size_t q = 0; q < chosen.size(); ++q) {
        const bench::RealQuery& query = *chosen[q];
        const int max_rounds = shares[q];
        const std::string bare_sql = query.returns_rows ? bench::with_row_cap(query.sql, row_cap) : query.sql;
        std::vector<double> app_ms, bare_ms;
        std::vector<double> submit_ms, wait_ms, run_ms, after_end_ms;  // the app rounds' steps
        std::vector<double> app_faults, bare_faults;
        size_t app_rows = 0, bare_rows = 0;
        double app_total = 0, bare_total = 0;
        for (int round = 0; round < max_rounds; ++round) {
            if (round >= kMinRounds && app_total >= kMinSideMs && bare_total >= kMinSideMs) break;
            const long faults_before = page_faults();
            RoadRound road = page_road_round(dispatcher, query.sql, epoch);
            const long faults_between = page_faults();
            app_rows = road.rows;
            double a = road.ms, b = 0;
            bare_rows = bare_round(bare.get(), bare_sql, b);
            app_ms.push_back(a);
            bare_ms.push_back(b);
            app_total += a;
            bare_total += b;
            app_faults.push_back(static_cast<double>(faults_between - faults_before));
            bare_faults.push_back(static_cast<double>(page_faults() - faults_between));
            submit_ms.push_back(road.submit_ms);
            wait_ms.push_back(static_cast<double>(road.queue_wait_ms));
            run_ms.push_back(static_cast<double>(road.execution_ms));
            after_end_ms.push_back(road.ms - static_cast<double>(road.total_duration_ms));
        }
        if (app_rows != bare_rows)
            die(query.name + ": " + std::to_string(app_rows) + " rows through the app, " + std::to_string(bare_rows) +
                " bare");
        const double ratio = median(app_ms) / median(bare_ms);
        std::printf("%-22s %10.1f %10.1f %7.2f %7zu %7zu\n", query.name.c_str(), median(app_ms), median(bare_ms),
                    ratio, app_rows, app_ms.size());
        // The job's own timings are whole milliseconds: the time after its end is within one. A
        // background thread's faults count in whichever side's round they fall.
        std::printf("    medians of the rounds: submit answered after %.1f ms; the job waited %.0f ms, ran %.0f ms; "
                    "the answer was in hand %.1f ms after the job's end; page faults: app %.0f, bare %.0f\n",
                    median(submit_ms), median(wait_ms), median(run_ms), median(after_end_ms), median(app_faults),
                    median(bare_faults));
        if (!only.empty()) {
            RoadRound road = page_road_round(dispatcher, query.sql, epoch);
            std::printf("    road: %.1f ms in all; submit answered after %.1f ms; the job waited %lld ms, ran %lld ms, "
                        "%lld ms from submit to its end\n",
                        road.ms, road.submit_ms, static_cast<long long>(road.queue_wait_ms),
                        static_cast<long long>(road.execution_ms), static_cast<long long>(road.total_duration_ms));
            std::printf("    steps: %s\n", breakdown(*runtime->app, query.sql, bare.get(), bare_sql).c_str());
        }
        ratios.emplace_back(query.name, ratio);
        (query.returns_rows ? rows_max : aggregate_max) = std::max(query.returns_rows ? rows_max : aggregate_max, ratio);
    }
    std::printf("load average at end: %s\n", load_average().c_str());
    for (const auto& [name, ratio] : ratios) std::printf("RESULT real_query_%s_ratio %.2f x\n", name.c_str(), ratio);
    std::printf("RESULT real_query_aggregate_max_ratio %.2f x\n", aggregate_max);
    std::printf("RESULT real_query_rows_max_ratio %.2f x\n", rows_max);
    return 0;
}
