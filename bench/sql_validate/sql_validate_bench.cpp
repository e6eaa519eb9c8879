// Validation of one 40-line query with four joins against a 200-table schema, on one thread:
// prints calls per second, and the ratio against parsing alone (the floor DuckDB sets).
// Then the parser's memory over many distinct queries: the resident-set growth of N distinct
// validations, against bare DuckDB serialising the same N texts through a statement prepared again
// every 1,000 uses (what DuckDB itself needs to stay flat) in the same run.
#include "nl2sql/sql_validation.hpp"
#include "sql/parser.hpp"

#include <duckdb.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace {

// Everything outside the WITH clause's own recent_orders resolves to the six tables schema_json
// lists first. A table or column renamed here needs the same change there, or main stops before it
// measures anything. The line count main prints is fixed text, so it has to be kept in step with
// this query by hand.
const char* const kQuery = R"(WITH recent_orders AS (
  SELECT o.order_id, o.customer_id, o.order_date, o.status
  FROM orders o
  WHERE o.order_date >= DATE '2024-01-01'
)
SELECT
  c.customer_name,
  c.region,
  p.product_name,
  cat.category_name,
  COUNT(DISTINCT r.order_id) AS order_count,
  SUM(oi.quantity * oi.unit_price) AS revenue,
  AVG(oi.discount) AS avg_discount,
  MAX(r.order_date) AS last_order,
  ROW_NUMBER() OVER (PARTITION BY c.region ORDER BY SUM(oi.quantity) DESC) AS region_rank
FROM recent_orders r
JOIN customers c ON c.customer_id = r.customer_id
JOIN order_items oi ON oi.order_id = r.order_id
JOIN products p ON p.product_id = oi.product_id
LEFT JOIN categories cat ON cat.category_id = p.category_id
WHERE r.status IN ('shipped', 'delivered')
  AND c.region IS NOT NULL
  AND oi.quantity > 0
  AND oi.discount < 0.5
  AND r.customer_id IS NOT NULL
  AND p.product_name NOT LIKE '%test%'
  AND EXISTS (
    SELECT 1
    FROM payments pay
    WHERE pay.order_id = r.order_id
      AND pay.amount > 0
  )
GROUP BY
  c.customer_name,
  c.region,
  p.product_name,
  cat.category_name
HAVING SUM(oi.quantity * oi.unit_price) > 100
ORDER BY revenue DESC
LIMIT 100
)";

// Builds the schema once as JSON text. Six tables serve kQuery and distinct_query, and the rest
// are filler that gives the validator a schema of realistic width to search.
std::string schema_json() {
    using varnoth::Json;
    // Columns are declared as nullable VARCHAR whatever the query does with them, quantity and
    // order_date included, so the schema supplies names rather than real types.
    auto table = [](const std::string& name, std::initializer_list<const char*> columns) {
        Json cols = Json::array();
        for (const char* c : columns) cols.push_back({{"name", c}, {"data_type", "VARCHAR"}, {"nullable", true}});
        return Json{{"name", name}, {"columns", cols}};
    };
    Json tables = Json::array();
    tables.push_back(table("orders", {"order_id", "customer_id", "order_date", "status"}));
    tables.push_back(table("customers", {"customer_id", "customer_name", "region"}));
    tables.push_back(table("order_items", {"order_id", "product_id", "quantity", "unit_price", "discount"}));
    tables.push_back(table("products", {"product_id", "product_name", "category_id"}));
    tables.push_back(table("categories", {"category_id", "category_name"}));
    tables.push_back(table("payments", {"order_id", "amount"}));
    // Counting starts from the tables already present, so the total stays 200 if one is added
    // above. With six in place the filler runs from analytics.table_6 to analytics.table_199.
    for (int i = static_cast<int>(tables.size()); i < 200; ++i) {
        Json cols = Json::array();
        for (int c = 0; c < 10; ++c)
            cols.push_back({{"name", "column_" + std::to_string(c)}, {"data_type", "BIGINT"}, {"nullable", false}});
        tables.push_back({{"name", "analytics.table_" + std::to_string(i)}, {"columns", cols}});
    }
    return Json{{"tables", tables}, {"engine_kind", "postgresql"}}.dump();
}

// Calls per second of `work` over about `seconds`, after a short warm-up.
double rate(const std::function<void()>& work, double seconds) {
    // These calls run before the clock starts, so one-time set-up is not charged to the rate.
    for (int i = 0; i < 50; ++i) work();
    auto start = std::chrono::steady_clock::now();
    long calls = 0;
    double elapsed = 0;
    // The clock is read once per 100 calls, which keeps its own cost out of the figure. The body
    // runs before the test, so even a `seconds` of 0 measures one full batch.
    do {
        for (int i = 0; i < 100; ++i) work();
        calls += 100;
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (elapsed < seconds);
    // Divides by the time really spent, not by `seconds`, because the last batch usually overruns.
    // For example, 600 calls ending at 3.2 s give 187.5 per second, not 200.
    return static_cast<double>(calls) / elapsed;
}

// Reads the process's current resident set from Linux's /proc. The six characters of "VmRSS:" are
// skipped, and atol passes over the padding and stops at the unit, so "VmRSS:   2048 kB" gives
// 2048.
long resident_kb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    // Without /proc or that line the answer is 0, and growth_mb then reports no growth.
    return 0;
}

// The i-th of many distinct queries over the benchmark's schema.
std::string distinct_query(long i) {
    // The alias and the order_id bound carry i itself, so no two indexes share a text, while the
    // region literal repeats every 977. For i = 1000 the query has s1000, a bound of 1000 and
    // 'r23'.
    return "SELECT o.order_id, o.status AS s" + std::to_string(i) + " FROM orders o JOIN customers c ON c.customer_id = " +
           "o.customer_id WHERE o.order_id > " + std::to_string(i) + " AND c.region <> 'r" + std::to_string(i % 977) + "'";
}

// Resident-set growth, in MB, over `count` calls of `work(i)` after a warm-up of 2,000.
double growth_mb(long count, const std::function<void(long)>& work) {
    // The warm-up takes indexes from `count` upwards, which the measured loop never reaches, so
    // none of the measured texts has been seen before.
    for (long i = 0; i < 2000; ++i) work(count + i);
    // Taken after the warm-up, so memory that is claimed once and then reused does not count as
    // growth.
    const long before = resident_kb();
    for (long i = 0; i < count; ++i) work(i);
    // The difference is signed: a process that gave pages back during the loop shows a negative
    // growth.
    return static_cast<double>(resident_kb() - before) / 1024.0;
}

// Bare DuckDB with the parser's settings, serialising through a statement prepared again every
// 1,000 uses.
class BareSerializer {
public:
    // Opens a database in memory, since the path is null. A failure to open or connect ends the
    // benchmark, so serialize can rely on a live connection.
    BareSerializer() {
        duckdb_config config;
        duckdb_create_config(&config);
        duckdb_set_config(config, "threads", "1");
        duckdb_set_config(config, "memory_limit", "256MB");
        char* error = nullptr;
        if (duckdb_open_ext(nullptr, &db_, config, &error) == DuckDBError || duckdb_connect(db_, &con_) == DuckDBError) {
            std::fprintf(stderr, "cannot open DuckDB\n");
            std::exit(1);
        }
        duckdb_destroy_config(&config);
    }
    // Released in the reverse of the order they were made: the statement belongs to the
    // connection, and the connection to the database.
    ~BareSerializer() {
        duckdb_destroy_prepare(&statement_);
        duckdb_disconnect(&con_);
        duckdb_close(&db_);
    }
    void serialize(const std::string& sql) {
        // The counter is tested before it is raised, so the very first call prepares the
        // statement, and calls 1,001, 2,001 and so on replace it. On that first call the statement
        // is still null and there is nothing to destroy.
        if (uses_++ % 1000 == 0) {
            duckdb_destroy_prepare(&statement_);
            duckdb_prepare(con_, "SELECT json_serialize_sql(?::VARCHAR)", &statement_);
        }
        // The length is passed explicitly and parameters count from 1. The result is destroyed on
        // each call, so what accumulates is DuckDB's own memory and not answers left behind here.
        duckdb_bind_varchar_length(statement_, 1, sql.data(), sql.size());
        duckdb_result result;
        duckdb_execute_prepared(statement_, &result);
        duckdb_destroy_result(&result);
    }

private:
    duckdb_database db_ = nullptr;
    duckdb_connection con_ = nullptr;
    duckdb_prepared_statement statement_ = nullptr;
    long uses_ = 0;
};

}  // namespace

int main() {
    const std::string schema = schema_json();
    // Checked once before timing, because a rejected query could leave validation early and the
    // rate would then describe the wrong work.
    varnoth::SqlGuardrailResult check = varnoth::validate_sql_plan_inner(kQuery, schema, varnoth::SqlTarget::Sql);
    if (!check.valid) {
        std::fprintf(stderr, "benchmark query does not validate: %s\n", check.user_hint.value_or("").c_str());
        return 1;
    }
    const double seconds = std::getenv("VARNOTH_BENCH_SECONDS") ? std::atof(std::getenv("VARNOTH_BENCH_SECONDS")) : 3.0;
    // Both rates use the same text and duration. Their ratio is validation over parsing, so 500
    // against 1,000 calls per second prints 0.50, and a higher figure means less work added on top
    // of the parse.
    double parse_only = rate([] { (void)varnoth::sql::parse_sql(kQuery); }, seconds);
    double validate = rate([&] { (void)varnoth::validate_sql_plan_inner(kQuery, schema, varnoth::SqlTarget::Sql); }, seconds);
    std::printf("schema bytes %zu, query lines 40\n", schema.size());
    std::printf("RESULT sql_parse_only_per_s %.0f calls/s\n", parse_only);
    std::printf("RESULT sql_validate_per_s %.0f calls/s\n", validate);
    std::printf("RESULT sql_validate_vs_parse_ratio %.2f x\n", validate / parse_only);

    const long count = std::getenv("VARNOTH_BENCH_VALIDATIONS") ? std::atol(std::getenv("VARNOTH_BENCH_VALIDATIONS")) : 100000;
    // Measured before BareSerializer exists, so the second DuckDB instance adds nothing to this
    // figure. Both sides go through the same indexes and so the same texts.
    const double ours = growth_mb(count, [&](long i) { (void)varnoth::validate_sql_plan_inner(distinct_query(i), schema, varnoth::SqlTarget::Sql); });
    BareSerializer bare;
    const double baseline = growth_mb(count, [&](long i) { bare.serialize(distinct_query(i)); });
    std::printf("distinct validations %ld\n", count);
    std::printf("RESULT sql_validate_rss_growth_mb %.1f MB\n", ours);
    std::printf("RESULT sql_validate_bare_renewed_rss_growth_mb %.1f MB\n", baseline);
    // The part of the growth that bare DuckDB does not show under the same load. It is negative
    // when validation grew less.
    std::printf("RESULT sql_validate_rss_growth_excess_mb %.1f MB\n", ours - baseline);
    return 0;
}
