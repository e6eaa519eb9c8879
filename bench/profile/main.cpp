// The profiler through the dispatcher against bare DuckDB in one run, over 24 Parquet tables of 48
// columns (integers, doubles, short texts, dates):
//   (a) profile_data_source with the page's options (24 tables, 48 columns, 1000 rows), and once
//       with sample_rows 100,000 on one table;
//   (b) the same sample statements on a bare DuckDB connection, every value fetched as text.
// Medians of three rounds after a warm-up round, the two sides alternating so they see the same
// machine load. Each side's peak resident memory is read from VmHWM in a child process of its own.
// Prints RESULT profile_ratio, RESULT profile_ratio_100k, RESULT profile_peak_rss_mb and
// RESULT profile_peak_rss_ratio (the profile's peak over bare DuckDB's).
#include "app/app_runtime.hpp"
#include "memory/knowledge_base.hpp"
#include "quality/sampling_profiler.hpp"
#include "query_engine/embedded/duckdb_handles.hpp"
#include "query_engine/embedded/private_dir.hpp"
#include "support/page_road.hpp"

#include <charconv>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace varnoth;
using namespace varnoth::bench;
constexpr int kRounds = 3;
constexpr int kTables = 24;
constexpr int kColumns = 48;
constexpr int kRows = 20000;
constexpr int kLargeRows = 150000;  // table t00, for the 100,000-row sample

void run(duckdb_connection con, const std::string& sql) {
    embedded::Result result;
    if (duckdb_query(con, sql.c_str(), result.out()) == DuckDBError)
        die(std::string("profile: ") + duckdb_result_error(result.get()));
}

std::string table_name(int t) { return (t < 10 ? "t0" : "t") + std::to_string(t); }

// Column c of every table: an integer, a double, a short text or a date, by c % 4.
std::string column_expr(int c) {
    switch (c % 4) {
        case 0: return "i * " + std::to_string(c + 1);
        case 1: return "random() * 1000";
        case 2: return "'v' || ((i * " + std::to_string(c + 3) + ") % 97)";
        default: return "DATE '2024-01-01' + CAST(i % 365 AS INTEGER)";
    }
}

// Appends every value of a chunk as text, so the baseline pays for what the profiler's engine
// hands over.
void fetch_as_text(duckdb_data_chunk chunk, std::string& out) {
    const idx_t n = duckdb_data_chunk_get_size(chunk);
    char buf[64];
    for (idx_t c = 0; c < duckdb_data_chunk_get_column_count(chunk); ++c) {
        duckdb_vector vector = duckdb_data_chunk_get_vector(chunk, c);
        embedded::LogicalType type(duckdb_vector_get_column_type(vector));
        uint64_t* validity = duckdb_vector_get_validity(vector);
        void* data = duckdb_vector_get_data(vector);
        const duckdb_type id = duckdb_get_type_id(type.get());
        for (idx_t r = 0; r < n; ++r) {
            if (validity && !duckdb_validity_row_is_valid(validity, r)) {
                out += "null";
                continue;
            }
            switch (id) {
                case DUCKDB_TYPE_VARCHAR: {
                    duckdb_string_t s = static_cast<duckdb_string_t*>(data)[r];
                    out.append(duckdb_string_t_data(&s), duckdb_string_t_length(s));
                    break;
                }
                case DUCKDB_TYPE_BIGINT:
                    out.append(buf, std::to_chars(buf, buf + sizeof buf, static_cast<int64_t*>(data)[r]).ptr);
                    break;
                case DUCKDB_TYPE_DOUBLE:
                    out.append(buf, std::to_chars(buf, buf + sizeof buf, static_cast<double*>(data)[r]).ptr);
                    break;
                case DUCKDB_TYPE_DATE: {
                    duckdb_date_struct d = duckdb_from_date(static_cast<duckdb_date*>(data)[r]);
                    out.append(buf, std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day));
                    break;
                }
                default: die("profile: unexpected column type in the fixture");
            }
            out += ',';
        }
    }
}

double bare_round(duckdb_connection con, const std::vector<std::string>& statements) {
    const auto start = Clock::now();
    {
        std::string text;
        for (const std::string& sql : statements) {
            embedded::Result result;
            if (duckdb_query(con, sql.c_str(), result.out()) == DuckDBError) die(duckdb_result_error(result.get()));
            while (duckdb_data_chunk chunk = duckdb_fetch_chunk(*result.get())) {
                text.clear();
                fetch_as_text(chunk, text);
                duckdb_destroy_data_chunk(&chunk);
            }
        }
    }
    return ms_since(start);
}

// The statement the profiler sends for a table (its columns quoted, then LIMIT), from the
// fixture's layout, so it is known before any engine lists the tables.
std::string sample_statement(const std::string& table, uint64_t limit) {
    std::string list;
    for (int c = 0; c < kColumns; ++c) list += (c ? ", \"c" : "\"c") + std::to_string(c) + "\"";
    return "SELECT " + list + " FROM \"" + table + "\" LIMIT " + std::to_string(limit);
}

double page_round(const Dispatcher& dispatcher, const std::string& schema, const Json& options, bool& stored) {
    // The answer is the stored payload, or the size limit's refusal when the profile outgrows it.
    const auto start = Clock::now();
    std::promise<bool> reply;
    dispatcher.invoke("profile_data_source", Payload{Json{{"schemaJson", schema}, {"options", options}}.dump()},
                      [&](bool ok, std::string body) {
                          if (!ok && body.find("KB metadata contract violation") == std::string::npos)
                              die("profile_data_source: " + body);
                          reply.set_value(ok);
                      });
    stored = reply.get_future().get();
    return ms_since(start);
}

double peak_rss_mb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Runs `work` in a child process and answers the child's peak resident memory, so each side's
// peak is its own and not the other's leftovers.
template <class F>
double peak_in_child(F&& work) {
    int fds[2];
    if (pipe(fds) != 0) die("profile: pipe failed");
    const pid_t pid = fork();
    if (pid < 0) die("profile: fork failed");
    if (pid == 0) {
        close(fds[0]);
        work();
        const double peak = peak_rss_mb();
        if (write(fds[1], &peak, sizeof peak) != sizeof peak) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    double peak = 0;
    const bool read_ok = read(fds[0], &peak, sizeof peak) == sizeof peak;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!read_ok || !WIFEXITED(status) || WEXITSTATUS(status) != 0) die("profile: a measuring child failed");
    return peak;
}

void open_bare(embedded::Database& db, embedded::Connection& con) {
    if (duckdb_open(nullptr, db.out()) == DuckDBError || duckdb_connect(db.get(), con.out()) == DuckDBError)
        die("profile: cannot open DuckDB");
}

// The page's side: the runtime over the data folder, with the schema text the page would send.
struct Page {
    std::unique_ptr<AppRuntime> runtime;
    Json schema, one;

    explicit Page(const std::filesystem::path& data, const std::filesystem::path& kb) {
        runtime = build_app_runtime(nullptr);
        runtime->app->knowledge_base->set(std::make_shared<KnowledgeBase>(KnowledgeBase::init(kb / "knowledge.db")));
        call_text(*runtime->dispatcher, "configure_local_engine", {{"path", data.string()}});
        schema = Json::parse(call_text(*runtime->dispatcher, "get_schema_info", Json::object()));
        if (schema["tables"].size() != kTables) die("profile: the engine lists " + schema["tables"].dump().substr(0, 200));
        for (const Json& t : schema["tables"])
            if (t["name"] == "t00") one = Json{{"tables", Json::array({t})}};
        if (one.is_null()) die("profile: table t00 is not listed");
    }
};

const Json kPageOptions = {{"max_tables", 24}, {"max_columns_per_table", 48}, {"sample_rows", 1000}};
const Json kLargeOptions = {{"max_tables", 24}, {"max_columns_per_table", 48}, {"sample_rows", 100000}};

}  // namespace

int main() {
    embedded::PrivateDir dir;
    const std::filesystem::path data = dir.path() / "data";
    std::filesystem::create_directory(data);
    std::string select;
    for (int c = 0; c < kColumns; ++c) select += (c ? ", " : "") + column_expr(c) + " AS c" + std::to_string(c);
    std::vector<std::string> views;
    for (int t = 0; t < kTables; ++t) {
        const std::string file = (data / (table_name(t) + ".parquet")).string();
        views.push_back("CREATE VIEW " + table_name(t) + " AS SELECT * FROM read_parquet('" + file + "')");
    }
    auto open_views = [&](embedded::Database& db, embedded::Connection& con) {
        open_bare(db, con);
        for (const std::string& v : views) run(con.get(), v);
    };

    // The fixture is written in a child too, so no side's peak holds the writer's memory.
    peak_in_child([&] {
        embedded::Database db;
        embedded::Connection con;
        open_bare(db, con);
        for (int t = 0; t < kTables; ++t)
            run(con.get(), "COPY (SELECT " + select + " FROM range(" + std::to_string(t == 0 ? kLargeRows : kRows) +
                               ") r(i)) TO '" + (data / (table_name(t) + ".parquet")).string() + "' (FORMAT parquet)");
    });

    // Both peaks are taken before this process builds anything of its own: a child starts with
    // its parent's resident memory, which would count for whichever side came after it.
    std::vector<std::string> all_statements, large_statement;
    for (int t = 0; t < kTables; ++t) all_statements.push_back(sample_statement(table_name(t), 1000));
    large_statement.push_back(sample_statement(table_name(0), 100000));
    const double bare_peak = peak_in_child([&] {
        embedded::Database db;
        embedded::Connection con;
        open_views(db, con);
        bare_round(con.get(), all_statements);
        bare_round(con.get(), large_statement);
    });
    const double page_peak = peak_in_child([&] {
        Page page(data, dir.path() / "kb_peak");
        bool stored = false;
        page_round(*page.runtime->dispatcher, page.schema.dump(), kPageOptions, stored);
        page_round(*page.runtime->dispatcher, page.one.dump(), kLargeOptions, stored);
    });
    Page page(data, dir.path() / "kb");
    // The profiler sends these same statements (checked, so the two sides cannot drift apart).
    const std::string schema_text = page.schema.dump();
    for (const TableInfo& t : schema_info_from_json_text(schema_text).tables) {
        const std::string sent = quality::sample_statement(quality::engine_kind_of(schema_text), t, {24, 48, 1000});
        if (sent != sample_statement(t.name, 1000)) die("profile: the profiler sends " + sent);
    }

    embedded::Database db;
    embedded::Connection bare;
    open_views(db, bare);
    const Dispatcher& dispatcher = *page.runtime->dispatcher;
    const std::string schema = page.schema.dump(), one = page.one.dump();
    std::vector<double> bare_ms, bare_large_ms, page_ms, page_large_ms;
    bool stored = false, stored_large = false;
    for (int round = 0; round <= kRounds; ++round) {  // round 0 warms both up
        const double a = bare_round(bare.get(), all_statements);
        const double b = page_round(dispatcher, schema, kPageOptions, stored);
        const double c = bare_round(bare.get(), large_statement);
        const double d = page_round(dispatcher, one, kLargeOptions, stored_large);
        if (round) bare_ms.push_back(a), page_ms.push_back(b), bare_large_ms.push_back(c), page_large_ms.push_back(d);
    }

    std::printf("page defaults: profile %.1f ms (%s), bare %.1f ms\n", median(page_ms),
                stored ? "stored" : "refused by the payload limit", median(bare_ms));
    std::printf("100,000-row sample: profile %.1f ms (%s), bare %.1f ms\n", median(page_large_ms),
                stored_large ? "stored" : "refused by the payload limit", median(bare_large_ms));
    std::printf("peak resident: profile %.1f MB, bare %.1f MB\n", page_peak, bare_peak);
    std::printf("RESULT profile_ratio %.2f x\n", median(page_ms) / median(bare_ms));
    std::printf("RESULT profile_ratio_100k %.2f x\n", median(page_large_ms) / median(bare_large_ms));
    std::printf("RESULT profile_peak_rss_mb %.1f MB\n", page_peak);
    std::printf("RESULT profile_peak_rss_ratio %.2f x\n", page_peak / bare_peak);
    return 0;
}
