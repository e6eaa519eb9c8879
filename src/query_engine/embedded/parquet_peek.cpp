#include "query_engine/embedded/parquet_peek.hpp"

#include "common/error.hpp"
#include "query_engine/embedded/embedded_session.hpp"
#include "query_engine/embedded/file_tables.hpp"

#include <sys/stat.h>

#include <exception>
#include <filesystem>

namespace varnoth {
namespace {

using embedded::Prepared;

bool has_parquet_suffix(std::string_view path) {
    constexpr std::string_view kSuffix = ".parquet";
    if (path.size() < kSuffix.size()) return false;
    std::string_view tail = path.substr(path.size() - kSuffix.size());
    for (size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(tail[i])) != kSuffix[i]) return false;
    return true;
}

// Throws `context` with the current exception nested as its cause.
[[noreturn]] void rethrow_as(const std::string& context) { std::throw_with_nested(Error(context)); }

}  // namespace

uint64_t clamp_parquet_peek_limit(uint64_t limit) {
    if (limit == 0) return 1;
    return limit > kParquetPeekMaxRows ? kParquetPeekMaxRows : limit;
}

QueryResult read_parquet_path_limited(std::string_view path, uint64_t limit) {
    const std::string text(path);
    struct stat st;
    if (::stat(text.c_str(), &st) != 0) throw Error("path does not exist: " + text);
    const uint64_t effective = clamp_parquet_peek_limit(limit);
    const std::string read_context = "read_parquet failed for " + text;

    // The session may read exactly this file (its resolved path, so links are followed once here).
    std::filesystem::path real;
    try {
        real = std::filesystem::canonical(text);
        if (!has_parquet_suffix(text)) throw Error("the file name does not end in .parquet: " + text);
    } catch (...) {
        rethrow_as(read_context);
    }
    embedded::SandboxAccess access;
    access.files.push_back(real);
    embedded::EmbeddedSession session(access);
    embedded::Connection connection = session.connect();

    const std::string sql =
        "SELECT * FROM " + embedded::parquet_reader(real) + " LIMIT " + std::to_string(effective);
    Prepared statement;
    try {
        if (duckdb_prepare(connection.get(), sql.c_str(), statement.out()) == DuckDBError)
            throw Error(duckdb_prepare_error(statement.get()));
    } catch (...) {
        rethrow_as(read_context);
    }
    try {
        return embedded::execute_prepared(connection.get(), statement.get(), CancelToken());
    } catch (...) {
        rethrow_as("collect failed");
    }
}

}  // namespace varnoth
