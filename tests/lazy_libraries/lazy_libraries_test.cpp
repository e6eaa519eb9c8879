// DuckDB and the MongoDB driver are loaded by their first call, not at start-up, and that first
// call arrives with its arguments intact: from several threads at once, and through a variadic
// function taking a double.
#include <bson/bson.h>
#include <duckdb.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Linux lists the files mapped into the process here. The search is for part of a path, so a
// version suffix after `.so` still matches. The answer holds for the whole process, whichever
// thread or test loaded the library.
bool mapped(const std::string& library) {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find(library) != std::string::npos;
}

// Each call opens its own in-memory database, so the threads share nothing but the library. Any
// failure gives -1, which no expected value equals.
double first_query(int i) {
    duckdb_database db;
    duckdb_connection con;
    duckdb_result result;
    if (duckdb_open(nullptr, &db) == DuckDBError) return -1;
    double value = -1;
    if (duckdb_connect(db, &con) == DuckDBSuccess) {
        // The cast matters: DuckDB reads a plain `0.25` as DECIMAL, and the column's raw data is
        // read as `double` below.
        const std::string sql = "SELECT " + std::to_string(i) + " + 0.25::DOUBLE";
        if (duckdb_query(con, sql.c_str(), &result) == DuckDBSuccess) {
            if (duckdb_data_chunk chunk = duckdb_fetch_chunk(result)) {
                value = static_cast<const double*>(duckdb_vector_get_data(duckdb_data_chunk_get_vector(chunk, 0)))[0];
                duckdb_destroy_data_chunk(&chunk);
            }
        }
        // Needed after a failed query too, because the result then holds the error message.
        duckdb_destroy_result(&result);
        duckdb_disconnect(&con);
    }
    duckdb_close(&db);
    return value;
}

TEST(LazyLibraries, LoadedByTheirFirstCallWithItsArgumentsIntact) {
    // Holds only while nothing earlier in this process has called either library, so another test
    // that uses them must not run before this one.
    EXPECT_FALSE(mapped("libduckdb.so"));
    EXPECT_FALSE(mapped("libmongoc-1.0.so"));

    // Sized before the threads start. Each thread writes its own element, so no lock is needed.
    std::vector<double> values(4, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([&values, i] { values[i] = first_query(i); });
    for (auto& t : threads) t.join();
    // Exact comparison is fine: a small integer plus 0.25 has an exact binary form.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(values[i], i + 0.25) << i;
    EXPECT_TRUE(mapped("libduckdb.so"));
    EXPECT_FALSE(mapped("libmongoc-1.0.so"));

    // Calling conventions such as x86-64 System V pass a variadic double in a different kind of
    // register from pointers and integers. Mixing the three shows that loading the library in the
    // middle of the call spoils none of them.
    bson_t* doc = BCON_NEW("a", BCON_DOUBLE(1.5), "b", BCON_INT32(7), "c", BCON_UTF8("x"));
    char* json = bson_as_relaxed_extended_json(doc, nullptr);
    EXPECT_STREQ(json, R"({ "a" : 1.5, "b" : 7, "c" : "x" })");
    bson_free(json);
    bson_destroy(doc);
    EXPECT_TRUE(mapped("libmongoc-1.0.so"));
}

}  // namespace
