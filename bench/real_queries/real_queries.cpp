/*
 * Builds the data and SQL that the benchmark runs on both of its sides. Five files are generated
 * by formulas on the row number, with no random source, so the same row count gives the same
 * values. The queries use the file stems as table names, and the views give a bare connection
 * those same names. The files must be written before the views are created, because DuckDB reads
 * their columns at that point.
 */
#include "real_queries/real_queries.hpp"

#include <fstream>
#include <stdexcept>

namespace varnoth::bench {
namespace {

namespace fs = std::filesystem;

void run(duckdb_connection con, const std::string& sql) {
    duckdb_result result;
    duckdb_state state = duckdb_query(con, sql.c_str(), &result);
    // The message belongs to the result, so it is copied before the destroy below, which a failed
    // query needs as well.
    std::string error = state == DuckDBError ? duckdb_result_error(&result) : "";
    duckdb_destroy_result(&result);
    if (state == DuckDBError) throw std::runtime_error(error + "\n" + sql);
}

// Doubles each single quote so that a path stays one SQL string: /tmp/o'neil becomes
// '/tmp/o''neil'.
std::string literal(const fs::path& path) {
    std::string out = "'";
    for (char c : path.string()) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// Field names with spaces; "IMDB Rating" holds numbers and, now and then, a text.
void write_movies(const fs::path& path, uint64_t count) {
    static const char* const kGenres[] = {"Drama", "Comedy", "Action", "Thriller", "Horror", "Documentary"};
    std::ofstream out(path);
    out << "[\n";
    // The comma goes before every record but the first, so a count of zero still leaves a valid
    // empty array.
    for (uint64_t i = 0; i < count; ++i) {
        out << (i ? ",\n" : "") << "{\"Title\": \"Movie " << i << "\", \"Release Year\": " << 1950 + i % 70
            << ", \"Major Genre\": ";
        if (i % 17 == 0) out << "null";
        else out << '"' << kGenres[(i * 7) % 6] << '"';
        out << ", \"IMDB Rating\": ";
        // The text value is why movies_by_genre uses TRY_CAST: it becomes NULL there and avg skips
        // it. Other ratings run from 1.0 to 9.9; row 5 gives 185 % 90 = 5, hence 1.5.
        if (i % 23 == 0) out << "\"n/a\"";
        else out << (i * 37) % 90 / 10.0 + 1;
        out << ", \"Worldwide Gross\": " << (i * 7919) % 100000 * 1000 << "}";
    }
    out << "\n]\n";
}

}  // namespace

// Sizes follow flight_rows except for the carriers: 3000000 flights give 200000 records, 200000
// sales and 30000 movies. The folder must already exist.
void write_fixture(duckdb_connection con, const fs::path& folder, uint64_t flight_rows) {
    // Delays span -60 to 180, so the filter delay > 60 keeps about half the rows. Departures are
    // 10 seconds apart, 8640 a day.
    run(con, "COPY (SELECT TIMESTAMP '2024-01-01' + to_seconds(i * 10) AS dep_time, "
             "CAST(hash(i) % 3000 AS INTEGER) AS carrier_id, CAST(hash(i + 7) % 241 AS INTEGER) - 60 AS delay, "
             "['AA', 'DL', 'UA', 'WN', 'B6', 'AS', 'NK', 'F9'][i % 8 + 1] AS carrier, "
             "'A' || lpad(CAST(hash(i + 3) % 500 AS VARCHAR), 3, '0') AS origin "
             "FROM range(" + std::to_string(flight_rows) + ") t(i)) TO " +
                 literal(folder / "flights.parquet") + " (FORMAT parquet)");
    // Ids 0 to 2999 cover every carrier_id above, so region_join drops no flight. Keep the two
    // 3000s equal.
    run(con, "COPY (SELECT i AS id, 'Carrier ' || i AS name, ['north', 'south', 'east', 'west'][i % 4 + 1] AS region "
             "FROM range(3000) t(i)) TO " + literal(folder / "carriers.csv") + " (HEADER, DELIMITER ',')");
    run(con, "COPY (SELECT i AS id, 'c' || (hash(i) % 10) AS category, round((hash(i + 1) % 100000) / 100.0, 2) "
             "AS amount, CAST(i % 50 AS INTEGER) AS qty FROM range(" + std::to_string(flight_rows / 15) +
                 ") t(i)) TO " + literal(folder / "records.json") + " (FORMAT json, ARRAY true)");
    write_movies(folder / "movies.json", flight_rows / 100);
    // C++ turns \t into a real tab inside the SQL literal. Quantities are 1 to 10, and
    // tsv_sorted_rows keeps those above 2.
    run(con, "COPY (SELECT i AS id, 'S' || lpad(CAST(i % 40 AS VARCHAR), 2, '0') AS store, "
             "'P' || lpad(CAST(hash(i) % 5000 AS VARCHAR), 4, '0') AS product, CAST(hash(i + 9) % 10 AS INTEGER) + 1 "
             "AS qty, round((hash(i + 5) % 10000) / 100.0, 2) AS price, DATE '2024-01-01' + CAST(i % 366 AS INTEGER) "
             "AS sold_on FROM range(" + std::to_string(flight_rows / 15) + ") t(i)) TO " +
                 literal(folder / "sales.tsv") + " (HEADER, DELIMITER '\t')");
}

// The static vector lets callers hold pointers to its elements. The last field marks queries whose
// bare side needs the row cap; the others return few rows, such as 3 for each of 8 carriers.
const std::vector<RealQuery>& real_queries() {
    static const std::vector<RealQuery> queries = {
        {"json_summary", "SELECT count(*) AS records, avg(amount) AS avg_amount, max(amount) AS max_amount FROM records",
         false},
        {"parquet_filter_rows", "SELECT dep_time, carrier, origin, delay, carrier_id FROM flights WHERE delay > 60", true},
        {"movies_by_genre",
         "SELECT \"Major Genre\", count(*) AS movies, avg(TRY_CAST(\"IMDB Rating\" AS DOUBLE)) AS rating, "
         "max(\"Worldwide Gross\") AS top_gross FROM movies GROUP BY 1 ORDER BY movies DESC, 1 NULLS FIRST",
         false},
        {"top3_per_carrier",
         "SELECT carrier, origin, delay, dep_time FROM (SELECT carrier, origin, delay, dep_time, row_number() OVER "
         "(PARTITION BY carrier ORDER BY delay DESC, dep_time) AS rn FROM flights) WHERE rn <= 3 ORDER BY carrier, rn",
         false},
        {"delay_quantiles",
         "SELECT carrier, quantile_cont(delay, 0.5) AS median_delay, quantile_cont(delay, 0.9) AS p90 "
         "FROM flights GROUP BY carrier ORDER BY carrier",
         false},
        {"busiest_origins",
         "SELECT origin, count(*) AS flights, avg(delay) AS avg_delay FROM flights GROUP BY origin "
         "ORDER BY flights DESC, origin LIMIT 20",
         false},
        {"region_join",
         "SELECT c.region, count(*) AS flights, avg(f.delay) AS avg_delay FROM flights f JOIN carriers c "
         "ON f.carrier_id = c.id GROUP BY c.region ORDER BY c.region",
         false},
        {"tsv_by_store",
         "SELECT store, sum(qty) AS units, sum(qty * price) AS revenue FROM sales GROUP BY store ORDER BY store", false},
        {"daily_flights",
         "SELECT date_trunc('day', dep_time) AS day, count(*) AS flights, max(delay) AS worst FROM flights "
         "GROUP BY 1 ORDER BY 1",
         false},
        {"json_rows", "SELECT * FROM records WHERE category IN ('c3', 'c7')", true},
        {"tsv_sorted_rows", "SELECT * FROM sales WHERE qty > 2 ORDER BY sold_on, id", true},
        {"csv_rows", "SELECT * FROM carriers ORDER BY id", true},
    };
    return queries;
}

std::vector<std::string> bare_view_statements(const fs::path& folder) {
    return {
        "CREATE VIEW flights AS SELECT * FROM read_parquet(" + literal(folder / "flights.parquet") + ")",
        "CREATE VIEW carriers AS SELECT * FROM read_csv(" + literal(folder / "carriers.csv") + ")",
        "CREATE VIEW records AS SELECT * FROM read_json(" + literal(folder / "records.json") + ")",
        "CREATE VIEW movies AS SELECT * FROM read_json(" + literal(folder / "movies.json") + ")",
        "CREATE VIEW sales AS SELECT * FROM read_csv(" + literal(folder / "sales.tsv") + ")",
    };
}

// The line breaks keep a trailing -- comment in the query from swallowing the bracket. The query
// must not end in a semicolon.
std::string with_row_cap(const std::string& sql, uint64_t row_cap) {
    return "SELECT * FROM (\n" + sql + "\n) LIMIT " + std::to_string(row_cap);
}

}  // namespace varnoth::bench
