// The local folder engine against bare DuckDB in one run: a GROUP BY over a 10-million-row Parquet
// file and an aggregate scan of a ~100 MB CSV, through execute_query into the result record versus
// the same SQL on a bare connection (chunks fetched, nothing converted). Also the conversion of a
// materialised 1,000,000-row result into the result record on its own.
// Prints RESULT local_engine_ratio (engine / bare, best of several rounds) and
// RESULT result_convert_1m_ms. `local_engine convert` runs the conversion alone.
#include "query_engine/embedded/duckdb_handles.hpp"
#include "query_engine/embedded/local_file_engine.hpp"
#include "query_engine/embedded/private_dir.hpp"
#include "query_engine/embedded/value_conversion.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using namespace varnoth;
constexpr int kRounds = 5;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void run_or_die(duckdb_connection con, const std::string& sql) {
    embedded::Result result;
    if (duckdb_query(con, sql.c_str(), result.out()) == DuckDBError) {
        std::fprintf(stderr, "local_engine: %s\n%s\n", sql.c_str(), duckdb_result_error(result.get()));
        std::exit(1);
    }
}

// The baseline: the query and every chunk fetched.
double bare_round(duckdb_connection con, const std::string& sql) {
    auto start = Clock::now();
    embedded::Result result;
    if (duckdb_query(con, sql.c_str(), result.out()) == DuckDBError) {
        std::fprintf(stderr, "local_engine: %s\n", duckdb_result_error(result.get()));
        std::exit(1);
    }
    while (duckdb_data_chunk chunk = duckdb_fetch_chunk(*result.get())) duckdb_destroy_data_chunk(&chunk);
    return seconds_since(start);
}

double engine_round(const LocalFileEngine& engine, const std::string& sql) {
    auto start = Clock::now();
    QueryResult r = engine.execute_query(sql);
    if (r.rows.empty()) {
        std::fprintf(stderr, "local_engine: no rows from %s\n", sql.c_str());
        std::exit(1);
    }
    return seconds_since(start);
}

long page_faults() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// Best of three conversions of the same materialised 1,000,000-row result, in seconds.
double best_convert_seconds(duckdb_connection con) {
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        embedded::Result result;
        const char* sql = "SELECT i AS id, i * 0.5 AS x, 'row ' || i AS s FROM range(1000000) t(i)";
        if (duckdb_query(con, sql, result.out()) == DuckDBError) {
            std::fprintf(stderr, "local_engine: %s\n", duckdb_result_error(result.get()));
            std::exit(1);
        }
        const long faults_before = page_faults();
        auto t = Clock::now();
        QueryResult converted = embedded::to_query_result(*result.get());
        const double seconds = seconds_since(t);
        // Most of the time goes to first touches of fresh memory (the record itself is ~180 MB);
        // the count shows how much of a slow round is the machine's page faulting.
        std::printf("convert round %d: %.1f ms, %ld page faults\n", round + 1, seconds * 1000,
                    page_faults() - faults_before);
        best = std::min(best, seconds);
        if (converted.row_count != 1000000) {
            std::fprintf(stderr, "local_engine: converted %llu rows\n",
                         static_cast<unsigned long long>(converted.row_count));
            std::exit(1);
        }
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const bool convert_only = argc > 1 && std::string(argv[1]) == "convert";
    embedded::PrivateDir dir;
    const std::string parquet = (dir.path() / "events.parquet").string();
    const std::string csv = (dir.path() / "wide.csv").string();

    embedded::Database db;
    embedded::Connection bare;
    if (duckdb_open(nullptr, db.out()) == DuckDBError || duckdb_connect(db.get(), bare.out()) == DuckDBError) {
        std::fprintf(stderr, "local_engine: cannot open DuckDB\n");
        return 1;
    }
    if (convert_only) {
        std::printf("RESULT result_convert_1m_ms %.1f ms\n", best_convert_seconds(bare.get()) * 1000);
        return 0;
    }
    auto start = Clock::now();
    run_or_die(bare.get(), "COPY (SELECT i AS id, i % 1000 AS grp, random() AS x, 'name' || (i % 50000) AS s "
                           "FROM range(10000000) t(i)) TO '" + parquet + "' (FORMAT parquet)");
    run_or_die(bare.get(), "COPY (SELECT i AS id, i % 1000 AS g, random() AS x, md5(i::VARCHAR) AS h, "
                           "DATE '2020-01-01' + (i % 1000)::INTEGER AS d FROM range(1350000) t(i)) TO '" + csv +
                               "' (HEADER)");
    std::printf("fixtures: %.1f s; parquet %.1f MB, csv %.1f MB\n", seconds_since(start),
                std::filesystem::file_size(parquet) / 1e6, std::filesystem::file_size(csv) / 1e6);

    LocalFileEngine engine(dir.path());
    engine.discover_and_load_files();

    const std::string group_by = "SELECT grp, count(*), sum(x), avg(x), min(id), max(id) FROM {} GROUP BY grp";
    const std::string scan = "SELECT count(*), sum(x), max(h), min(d) FROM {}";
    auto with = [](std::string sql, const std::string& from) { return sql.replace(sql.find("{}"), 2, from); };
    const std::string pairs[2][2] = {
        {with(group_by, "events"), with(group_by, "read_parquet('" + parquet + "')")},
        {with(scan, "wide"), with(scan, "read_csv('" + csv + "', header = true, delim = ',', quote = '\"', "
                                                        "compression = 'none')")},
    };

    double best_engine[2] = {1e9, 1e9}, best_bare[2] = {1e9, 1e9};
    for (int round = 0; round < kRounds; ++round)
        for (int q = 0; q < 2; ++q) {  // alternate so both see the same cache state
            best_bare[q] = std::min(best_bare[q], bare_round(bare.get(), pairs[q][1]));
            best_engine[q] = std::min(best_engine[q], engine_round(engine, pairs[q][0]));
        }
    std::printf("parquet group by: engine %.4f s, bare %.4f s\n", best_engine[0], best_bare[0]);
    std::printf("csv scan:         engine %.4f s, bare %.4f s\n", best_engine[1], best_bare[1]);

    const double best_convert = best_convert_seconds(bare.get());

    std::printf("RESULT local_engine_ratio %.3f x\n",
                (best_engine[0] + best_engine[1]) / (best_bare[0] + best_bare[1]));
    std::printf("RESULT result_convert_1m_ms %.1f ms\n", best_convert * 1000);
    return 0;
}
