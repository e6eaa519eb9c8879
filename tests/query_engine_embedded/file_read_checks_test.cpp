// What the checks of a caller's reads assume of the linked DuckDB, asked of DuckDB itself: the
// reader it picks for a FROM 'name', and the table functions it has, so that a new DuckDB cannot
// change the one or add an unchecked reader silently.
#include "embedded_fixtures.hpp"
#include "common/error.hpp"
#include "query_engine/embedded/embedded_session.hpp"
#include "query_engine/embedded/file_read_checks.hpp"
#include "query_engine/embedded/file_patterns.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

namespace varnoth::embedded {
namespace {

using testing::TempFolder;
using testing::write_text;

// The reader DuckDB's plan reads a FROM 'name' with, or nothing when it takes no reader.
std::optional<FileFormat> duckdb_reader(const EmbeddedSession& session, const std::string& name) {
    QueryResult plan;
    try {
        plan = session.execute_query("EXPLAIN (FORMAT json) SELECT * FROM '" + name + "'");
    } catch (const Error&) {
        return std::nullopt;
    }
    const std::string function = Json::parse(plan.rows.at(0).at(1).get<std::string>())[0]["extra_info"]["Function"];
    if (function == "READ_CSV_AUTO") return FileFormat::Csv;
    if (function == "READ_JSON_AUTO") return FileFormat::Json;
    if (function == "PARQUET_SCAN" || function == "READ_PARQUET") return FileFormat::Parquet;
    ADD_FAILURE() << name << " is read by " << function;
    return std::nullopt;
}

TEST(ReplacementScans, AFromNameIsTypedByTheReaderDuckDbPicks) {
    TempFolder folder;
    EmbeddedSession session({{std::filesystem::canonical(folder.path())}, {}});
    const std::string f = std::filesystem::canonical(folder.path()).string();
    // Each file holds what the reader the checks expect can read; any other reader fails on it.
    struct Case {
        const char* pattern;  // the FROM name, in the folder
        const char* file;     // the file it reads
        std::optional<FileFormat> format;
    };
    const Case cases[] = {
        {"a.csv", "a.csv", FileFormat::Csv},
        {"b.TSV", "b.TSV", FileFormat::Csv},
        {"c.json", "c.json", FileFormat::Json},
        {"d.ndjson", "d.ndjson", FileFormat::Json},
        {"e.parquet", "e.parquet", FileFormat::Parquet},
        {"f.jsonl.gz", "f.jsonl.gz", FileFormat::Json},
        // Before a '?', the name is a glob the reader's extension picks.
        {"g.json?", "g.jsonl", FileFormat::Json},
        {"*.csv?*", "h.csvX", FileFormat::Csv},
        // Several readers' rules: CSV's first, then Parquet's, then JSON's.
        {"i.csv?.parquet", "i.csvX.parquet", FileFormat::Csv},
        {"j.json?.parquet", "j.jsonX.parquet", FileFormat::Parquet},
        {"k.txt", "k.txt", std::nullopt},
        {"l.gz", "l.gz", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::filesystem::path file = folder / c.file;
        if (c.format == FileFormat::Parquet) {
            session.run_trusted("COPY (SELECT 1 AS n) TO '" + file.string() + "' (FORMAT parquet)");
        } else if (std::string(c.file).ends_with(".gz")) {
            session.run_trusted("COPY (SELECT 1 AS n) TO '" + file.string() + "' (FORMAT json, COMPRESSION gzip)");
        } else {
            write_text(file, c.format == FileFormat::Json ? "{\"n\": 1}\n" : "n\n1\n");
        }
        const std::string name = f + "/" + c.pattern;
        EXPECT_EQ(replacement_scan_format(name), c.format) << c.pattern;
        EXPECT_EQ(duckdb_reader(session, name), c.format) << c.pattern;
        std::filesystem::remove(file);
    }
}

// A pattern's part matches the names DuckDB's own glob() matches, byte for byte, where the
// system's fnmatch differs ('^', classes, a byte of a letter).
TEST(FilePatterns, APartMatchesTheNamesDuckDbsGlobMatches) {
    TempFolder folder;
    const std::filesystem::path root = std::filesystem::canonical(folder.path());
    const std::vector<std::string> names = {"ab.csv", "bb.csv", "^b.csv", ".hb.csv", "\u00e9.csv", "a]b.csv", "-b.csv",
                                            "!b.csv", "zb.csv", "aab.csv", "abab.csv", "x.CSV"};
    for (const std::string& name : names) write_text(root / name, "n\n1\n");
    EmbeddedSession session({{root}, {}});
    const char* patterns[] = {"[^a]b.csv", "[!a]b.csv", "*b.csv", "??.csv", "?.csv", "[[:alpha:]]b.csv", "[]a]b.csv",
                              "[!]a]b.csv", "[a-c]b.csv", "[a-]b.csv", "[-a]b.csv", "[a", "*[", "a*b*.csv",
                              "*.csv", "*.CSV", "[z-a]b.csv", "[\u00e9-z]*", "*a*b*.csv", "[!-a]b.csv"};
    for (const char* pattern : patterns) {
        std::set<std::string> ours, duckdb;
        for (const std::string& name : names)
            if (matches_file_pattern(name, pattern)) ours.insert(name);
        const QueryResult globbed = session.execute_query("SELECT file FROM glob('" + (root / pattern).string() + "')");
        for (const Row& row : globbed.rows)
            duckdb.insert(std::filesystem::path(row.at(0).get<std::string>()).filename().string());
        EXPECT_EQ(ours, duckdb) << pattern;
    }
    EXPECT_THROW(matches_file_pattern("ab.csv", "\\a*"), Error);
}

// Every table function (and table macro) of the linked DuckDB is either named or refused by the
// checks, or known to read no file's content.
TEST(ReplacementScans, EveryTableFunctionOfTheLinkedDuckDbIsKnown) {
    const std::set<std::string> reads_no_file = {
        // The catalog, the settings and the session's own state.
        "duckdb_approx_database_count", "duckdb_columns", "duckdb_connection_count", "duckdb_constraints",
        "duckdb_databases", "duckdb_dependencies", "duckdb_extensions", "duckdb_external_file_cache",
        "duckdb_functions", "duckdb_indexes", "duckdb_keywords", "duckdb_log_contexts", "duckdb_logs",
        "duckdb_logs_parsed", "duckdb_memory", "duckdb_optimizers", "duckdb_prepared_statements",
        "duckdb_schemas", "duckdb_secret_types", "duckdb_secrets", "duckdb_sequences", "duckdb_settings",
        "duckdb_table_sample", "duckdb_tables", "duckdb_temporary_files", "duckdb_types", "duckdb_variables",
        "duckdb_views", "pragma_collations", "pragma_database_size", "pragma_metadata_info", "pragma_platform",
        "pragma_show", "pragma_storage_info", "pragma_table_info", "pragma_user_agent", "pragma_version",
        "which_secret", "icu_calendar_names", "pg_timezone_names", "checkpoint", "force_checkpoint",
        "disable_logging", "truncate_duckdb_logs",
        // Values made or taken apart: rows of numbers, a query's summary, a JSON value's first level.
        "generate_series", "range", "repeat", "repeat_row", "unnest", "summary", "seq_scan", "test_all_types",
        "test_vector_types", "json_each",
        // The names of the files a pattern matches, inside the sandbox; not what they hold.
        "glob",
        // Arrow streams by pointers, which SQL cannot make.
        "arrow_scan", "arrow_scan_dumb"};
    EmbeddedSession session;
    const QueryResult functions = session.execute_query(
        "SELECT DISTINCT function_name FROM duckdb_functions() WHERE function_type IN ('table', 'table_macro') "
        "ORDER BY 1");
    ASSERT_GT(functions.rows.size(), 50u);
    for (const Row& row : functions.rows) {
        const std::string name = row.at(0).get<std::string>();
        EXPECT_TRUE(checked_function(name) || reads_no_file.count(name))
            << name << " is a table function the checks neither name nor know to read no file";
    }
}

}  // namespace
}  // namespace varnoth::embedded
