// Temporary folders and fixture files for the embedded-engine tests, all made at test time.
#pragma once
#include "query_engine/records.hpp"
#include "support/shell_quoted.hpp"

#include <duckdb.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace varnoth::testing {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "h6-fixture-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = std::filesystem::canonical(pattern);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Runs SQL on a bare, unsandboxed DuckDB (for writing Parquet fixtures with COPY).
inline void bare_duckdb(const std::string& sql) {
    duckdb_database db;
    duckdb_connection con;
    ASSERT_EQ(duckdb_open(nullptr, &db), DuckDBSuccess);
    ASSERT_EQ(duckdb_connect(db, &con), DuckDBSuccess);
    duckdb_result result;
    bool failed = duckdb_query(con, sql.c_str(), &result) == DuckDBError;
    std::string error = failed ? duckdb_result_error(&result) : "";
    duckdb_destroy_result(&result);
    duckdb_disconnect(&con);
    duckdb_close(&db);
    ASSERT_FALSE(failed) << error;
}

// The Avro and workbook fixtures, written by Debian's Python libraries; `set` "damaged" writes the
// damaged workbooks instead.
inline void make_workbooks(const std::filesystem::path& folder, const std::string& set = "") {
    const std::string command = "/usr/bin/python3 " +
                                varnoth::testing::shell_quoted(VARNOTH_EMBEDDED_TEST_DIR "/make_workbooks.py") + " " +
                                varnoth::testing::shell_quoted(folder.string()) + (set.empty() ? "" : " " + set);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

inline Json rows_json(const QueryResult& result) {
    Json rows = Json::array();
    for (const auto& row : result.rows) rows.push_back(Json(row));
    return rows;
}

}  // namespace varnoth::testing
