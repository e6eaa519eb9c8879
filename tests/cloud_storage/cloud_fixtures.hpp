// Fixture bytes made at test time: Parquet written by a bare (unsandboxed) DuckDB.
#pragma once
#include <duckdb.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace varnoth::testing {

class ScratchDir {
public:
    ScratchDir() {
        // mkdtemp replaces the six X's in the buffer itself, so path_ is taken from pattern only
        // after the call has succeeded.
        std::string pattern = (std::filesystem::temp_directory_path() / "h10-fixture-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ScratchDir() {
        // With an error_code, remove_all reports a failure there instead of throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline void run_bare_duckdb(const std::string& sql) {
    duckdb_database db;
    duckdb_connection con;
    // A null path opens an in-memory database, so each call starts empty.
    if (duckdb_open(nullptr, &db) != DuckDBSuccess) throw std::runtime_error("duckdb_open");
    duckdb_connect(db, &con);
    duckdb_result result;
    const bool failed = duckdb_query(con, sql.c_str(), &result) == DuckDBError;
    // The message belongs to the result, so it is copied before the result is destroyed, and the
    // throw waits until connection and database are closed.
    const std::string error = failed ? duckdb_result_error(&result) : "";
    duckdb_destroy_result(&result);
    duckdb_disconnect(&con);
    duckdb_close(&db);
    if (failed) throw std::runtime_error(error);
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// The bytes of a Parquet file holding the rows of `select`.
inline std::string parquet_bytes(const std::string& select) {
    // dir is deleted on return, after read_file has copied the bytes into the returned string.
    ScratchDir dir;
    const std::string path = (dir / "x.parquet").string();
    run_bare_duckdb("COPY (" + select + ") TO '" + path + "' (FORMAT parquet)");
    return read_file(path);
}

}  // namespace varnoth::testing
