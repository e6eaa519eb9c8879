// Reads a 1,000,000-row result through the PostgreSQL engine into the result record, and the same
// query with bare libpq into plain integers, in one run against the server of VARNOTH_TEST_PG_*.
// Prints both times (medians of three rounds after a warm-up round, the two sides alternating so
// they see the same server and machine load) and RESULT pg_query_ratio = engine / bare libpq.
#include "common/allocator_settings.hpp"
#include "query_engine/postgres_engine.hpp"
#include "support/timing.hpp"

#include <libpq-fe.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using varnoth::bench::median;

using Clock = std::chrono::steady_clock;
constexpr const char* kSql = "SELECT g FROM generate_series(1, 1000000) g";
constexpr int kRounds = 3;

const char* env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The baseline: one query, every value read and parsed, nothing else.
double bare_libpq_round(PGconn* conn, size_t& rows_out) {
    auto start = Clock::now();
    PGresult* r = PQexec(conn, kSql);
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "pg_query: %s", PQresultErrorMessage(r));
        std::exit(1);
    }
    std::vector<int64_t> values;
    values.reserve(PQntuples(r));
    for (int i = 0; i < PQntuples(r); ++i) values.push_back(std::strtoll(PQgetvalue(r, i, 0), nullptr, 10));
    PQclear(r);
    rows_out = values.size();
    return seconds_since(start);
}

double engine_round(const varnoth::PostgreSQLEngine& engine, size_t& rows_out) {
    auto start = Clock::now();
    varnoth::QueryResult result = engine.execute_query(kSql);
    rows_out = result.row_count;
    return seconds_since(start);
}

}  // namespace

int main() {
    varnoth::keep_freed_memory_for_reuse();  // as the application does first thing
    const char *host = env("VARNOTH_TEST_PG_HOST"), *port = env("VARNOTH_TEST_PG_PORT"),
               *user = env("VARNOTH_TEST_PG_USER"), *pass = env("VARNOTH_TEST_PG_PASSWORD"),
               *db = env("VARNOTH_TEST_PG_DB");
    if (!host || !port || !user || !pass || !db) {
        std::fprintf(stderr, "pg_query: VARNOTH_TEST_PG_* is not set (scripts/bench.sh starts a server)\n");
        return 1;
    }
    varnoth::PgConnectSettings settings{host, static_cast<uint16_t>(std::atoi(port)), db, user, pass, "disable", ""};
    try {
        varnoth::PostgreSQLEngine engine(settings);
        const std::string conninfo = std::string("host=") + host + " port=" + port + " dbname=" + db + " user=" + user +
                                     " password=" + pass + " sslmode=disable";
        PGconn* conn = PQconnectdb(conninfo.c_str());
        if (PQstatus(conn) != CONNECTION_OK) {
            std::fprintf(stderr, "pg_query: bare connection failed\n");
            return 1;
        }
        std::vector<double> engine_s, bare_s;
        size_t engine_rows = 0, bare_rows = 0;
        for (int i = 0; i <= kRounds; ++i) {  // round 0 warms both up
            double bare = bare_libpq_round(conn, bare_rows);
            double through_engine = engine_round(engine, engine_rows);
            if (i == 0) continue;
            bare_s.push_back(bare);
            engine_s.push_back(through_engine);
        }
        const double engine_median = median(engine_s), bare_median = median(bare_s);
        PQfinish(conn);
        if (engine_rows != 1000000 || bare_rows != 1000000) {
            std::fprintf(stderr, "pg_query: wrong row counts %zu / %zu\n", engine_rows, bare_rows);
            return 1;
        }
        std::printf("engine into QueryResult: %.3f s\n", engine_median);
        std::printf("bare libpq:              %.3f s\n", bare_median);
        std::printf("RESULT pg_query_engine_seconds %.3f s\n", engine_median);
        std::printf("RESULT pg_query_libpq_seconds %.3f s\n", bare_median);
        std::printf("RESULT pg_query_ratio %.2f x\n", engine_median / bare_median);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pg_query: %s\n", e.what());
        return 1;
    }
    return 0;
}
