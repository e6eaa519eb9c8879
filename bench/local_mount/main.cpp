// Mounting wide and large files in the local folder engine against bare DuckDB's registration of
// the same file (CREATE VIEW over its reader), in one run: a 1 GB JSON-lines file (its nesting
// check and its binding apart), a 60,000-column Parquet file, a 100,000-column CSV, and a query
// over a JSON-lines log that grew since the last one. A mount is the folder's registration and
// the schema listing the install makes right after it.
//
// Prints RESULT mount_jsonl_1gb_ratio, mount_parquet_60k_ratio, mount_csv_100k_ratio (engine over
// bare, each in x), the seconds of each mount, and RESULT grown_jsonl_query_ratio (a query after
// the log grew by 1% against the same query on bare DuckDB). `local_mount NAME...` runs only the
// named cases (jsonl, parquet, csv, grown).
#include "query_engine/embedded/duckdb_handles.hpp"
#include "query_engine/embedded/file_checks.hpp"
#include "query_engine/embedded/local_file_engine.hpp"
#include "query_engine/embedded/private_dir.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using namespace varnoth;
namespace fs = std::filesystem;

double seconds_of(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "local_mount: %s\n", what.c_str());
    std::exit(1);
}

class Bare {
public:
    Bare() {
        if (duckdb_open(nullptr, db_.out()) == DuckDBError || duckdb_connect(db_.get(), con_.out()) == DuckDBError)
            die("cannot open DuckDB");
    }
    void run(const std::string& sql) const {
        embedded::Result result;
        if (duckdb_query(con_.get(), sql.c_str(), result.out()) == DuckDBError)
            die(sql.substr(0, 200) + ": " + duckdb_result_error(result.get()));
        while (duckdb_data_chunk chunk = duckdb_fetch_chunk(*result.get())) duckdb_destroy_data_chunk(&chunk);
    }
    // Bare DuckDB's registration: a view over the reader.
    double register_view(const std::string& reader) const {
        run("DROP VIEW IF EXISTS v");
        return seconds_of([&] { run("CREATE VIEW v AS SELECT * FROM " + reader); });
    }

private:
    embedded::Database db_;
    embedded::Connection con_;
};

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The folder's mount as configure_local_engine makes it: registration, then the schema listing.
// Fails the run when `table` is not mounted, unless `refused` (then its failure line is the figure).
double mount(const fs::path& folder, const std::string& table, bool refused = false) {
    return seconds_of([&] {
        LocalFileEngine engine(folder);
        const auto tables = engine.discover_and_load_files();
        const bool mounted = std::find(tables.begin(), tables.end(), table) != tables.end();
        if (mounted == refused) die(table + (refused ? " was mounted" : " was not mounted"));
        engine.get_schema_info("", "");
    });
}

void print_ratio(const std::string& name, double engine, double bare) {
    std::printf("%s: engine %.3f s, bare DuckDB %.3f s\n", name.c_str(), engine, bare);
    std::printf("RESULT mount_%s_s %.3f s\n", name.c_str(), engine);
    std::printf("RESULT mount_%s_ratio %.2f x\n", name.c_str(), engine / bare);
}

void jsonl_case(const Bare& bare, const fs::path& root) {
    const fs::path folder = root / "jsonl";
    fs::create_directories(folder);
    const fs::path file = folder / "events.jsonl";
    bare.run("COPY (SELECT i AS id, 'user_' || (i % 1000) AS name, random() AS score, i % 7 = 0 AS flag, "
             "{'a': i, 'b': [i, i + 1]} AS nested, 'some longer text for row ' || i AS note FROM range(7000000) t(i)) "
             "TO " + quoted(file) + " (FORMAT json)");
    std::printf("jsonl: %.2f GB\n", fs::file_size(file) / 1e9);
    const double bare_s = bare.register_view("read_json(" + quoted(file) + ")");
    // The nesting check alone; the mount with the check remembered (the bind and the listing);
    // the whole mount.
    const double scan_s = seconds_of([&] { embedded::check_file(file, embedded::FileRead{embedded::FileFormat::Json}); });
    const double bind_s = mount(folder, "events");
    embedded::forget_file_checks();
    const double mount_s = mount(folder, "events");
    std::printf("RESULT jsonl_1gb_nesting_check_s %.3f s\n", scan_s);
    std::printf("RESULT jsonl_1gb_bind_s %.3f s\n", bind_s);
    print_ratio("jsonl_1gb", mount_s, bare_s);
}

void parquet_case(const Bare& bare, const fs::path& root) {
    const fs::path folder = root / "parquet";
    fs::create_directories(folder);
    const fs::path file = folder / "wide.parquet";
    std::string columns;
    for (int i = 0; i < 60000; ++i) columns += (i ? ", " : "") + std::to_string(i) + " AS c" + std::to_string(i);
    bare.run("COPY (SELECT " + columns + " FROM range(3)) TO " + quoted(file) + " (FORMAT parquet)");
    const double bare_s = bare.register_view("read_parquet(" + quoted(file) + ")");
    print_ratio("parquet_60k", mount(folder, "wide"), bare_s);
}

void csv_case(const Bare& bare, const fs::path& root) {
    const fs::path folder = root / "csv";
    fs::create_directories(folder);
    const fs::path file = folder / "wide.csv";
    {
        std::ofstream out(file);
        for (int row = 0; row < 2; ++row) {
            for (int i = 0; i < 100000; ++i) out << (i ? "," : "") << (row ? std::to_string(i) : "c" + std::to_string(i));
            out << "\n";
        }
    }
    const double bare_s = bare.register_view("read_csv(" + quoted(file) + ")");
    print_ratio("csv_100k", mount(folder, "wide", /*refused=*/true), bare_s);
}

// A log of 1,000,000 lines queried, grown by 10,000 lines, queried again.
void grown_case(const Bare& bare, const fs::path& root) {
    const fs::path folder = root / "grown";
    fs::create_directories(folder);
    const fs::path file = folder / "log.jsonl";
    const auto append = [&](int from, int count) {
        std::ofstream out(file, std::ios::app);
        for (int i = from; i < from + count; ++i)
            out << "{\"id\": " << i << ", \"level\": \"info\", \"message\": \"request " << i << " served\", \"tags\": [\"a\", \"b\"]}\n";
    };
    append(0, 1000000);
    LocalFileEngine engine(folder);
    engine.discover_and_load_files();
    const std::string sql = "SELECT count(*), max(id) FROM ";
    double engine_s = 1e9, bare_s = 1e9;
    int next = 1000000;
    for (int round = 0; round < 5; ++round) {
        append(next, 10000);
        next += 10000;
        engine_s = std::min(engine_s, seconds_of([&] { engine.execute_query(sql + "log"); }));
        bare_s = std::min(bare_s, seconds_of([&] { bare.run(sql + "read_json(" + quoted(file) + ")"); }));
    }
    std::printf("grown jsonl query: engine %.4f s, bare DuckDB %.4f s\n", engine_s, bare_s);
    std::printf("RESULT grown_jsonl_query_ratio %.2f x\n", engine_s / bare_s);
}

}  // namespace

int main(int argc, char** argv) {
    std::set<std::string> only(argv + 1, argv + argc);
    const auto wanted = [&](const char* name) { return only.empty() || only.count(name); };
    embedded::PrivateDir dir;
    Bare bare;
    if (wanted("jsonl")) jsonl_case(bare, dir.path());
    if (wanted("parquet")) parquet_case(bare, dir.path());
    if (wanted("csv")) csv_case(bare, dir.path());
    if (wanted("grown")) grown_case(bare, dir.path());
    return 0;
}
