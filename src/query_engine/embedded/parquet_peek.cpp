#include "query_engine/embedded/parquet_peek.hpp"

#include "common/error.hpp"
#include "query_engine/embedded/embedded_session.hpp"
#include "query_engine/embedded/parquet_file_check.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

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

// The regular files below `folder` (links not followed) whose names end in ".parquet", in path
// order, so a folder reads as one table in a stable order.
std::vector<std::string> parquet_files_under(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && !entry.is_symlink() && name.ends_with(".parquet"))
            out.push_back(entry.path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Binds ?1 to one path, or to the list of paths of a folder.
void bind_paths(duckdb_prepared_statement statement, const std::vector<std::string>& files) {
    if (files.size() == 1) {
        if (duckdb_bind_varchar(statement, 1, files[0].c_str()) == DuckDBError) throw Error("cannot bind the path");
        return;
    }
    std::vector<duckdb_value> values;
    for (const std::string& f : files) values.push_back(duckdb_create_varchar(f.c_str()));
    duckdb_logical_type varchar = duckdb_create_logical_type(DUCKDB_TYPE_VARCHAR);
    duckdb_value list = duckdb_create_list_value(varchar, values.data(), values.size());
    for (duckdb_value& v : values) duckdb_destroy_value(&v);
    duckdb_destroy_logical_type(&varchar);
    const bool bound = list && duckdb_bind_value(statement, 1, list) != DuckDBError;
    if (list) duckdb_destroy_value(&list);
    if (!bound) throw Error("cannot bind the paths");
}

bool same_names(const std::vector<embedded::ParquetColumn>& a, const std::vector<embedded::ParquetColumn>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto& x, const auto& y) { return x.name == y.name; });
}

// Throws `context` with the current exception nested as its cause.
[[noreturn]] void rethrow_as(const std::string& context) { std::throw_with_nested(Error(context)); }

}  // namespace

uint64_t clamp_parquet_peek_limit(uint64_t limit) {
    if (limit == 0) return 1;
    return limit > kParquetPeekMaxRows ? kParquetPeekMaxRows : limit;
}

// Checks every file (check_parquet_file); true when DuckDB must read the schema itself before the
// rows, because the files of a folder do not all have the same columns.
bool check_files(const std::vector<std::string>& files) {
    std::optional<std::vector<embedded::ParquetColumn>> first;
    bool differ = false;
    for (const std::string& file : files) {
        embedded::ParquetFooter footer = embedded::check_parquet_file(file);
        if (!first) first = std::move(footer.columns);
        else differ = differ || !same_names(*first, footer.columns);
    }
    return differ;
}

QueryResult read_parquet_path_limited(std::string_view path, uint64_t limit, uint64_t max_bytes) {
    const std::string text(path);
    struct stat st;
    if (::stat(text.c_str(), &st) != 0) throw Error("path does not exist: " + text);
    const uint64_t effective = clamp_parquet_peek_limit(limit);
    const std::string read_context = "read_parquet failed for " + text;

    // The session may read exactly this file, or this folder (resolved paths, so links are
    // followed once here).
    embedded::SandboxAccess access;
    std::vector<std::string> files;
    bool read_schema_first = false;
    try {
        const std::filesystem::path real = std::filesystem::canonical(text);
        if (std::filesystem::is_directory(real)) {
            access.directories.push_back(real);
            files = parquet_files_under(real);
            if (files.empty()) throw Error("no .parquet file under " + text);
        } else {
            if (!has_parquet_suffix(text)) throw Error("the file name does not end in .parquet: " + text);
            access.files.push_back(real);
            files.push_back(real.string());
        }
        read_schema_first = check_files(files);
    } catch (...) {
        rethrow_as(read_context);
    }
    embedded::EmbeddedSession session(access);
    // A read that fails leaves its handles to the session, which closes them once DuckDB is done
    // with the query (interrupted_queries.hpp), as it closes.
    struct PeekHandles {
        embedded::Connection connection;
        Prepared describe;
        Prepared statement;
    };
    auto held = std::make_shared<PeekHandles>();
    held->connection = session.connect();
    struct RetireOnFailure {
        ~RetireOnFailure() {
            if (std::uncaught_exceptions() > unwinding) session.retire(held, held->connection.get());
        }
        const embedded::EmbeddedSession& session;
        std::shared_ptr<PeekHandles>& held;
        int unwinding = std::uncaught_exceptions();
    } retire_on_failure{session, held};
    duckdb_connection connection = held->connection.get();

    // The paths are bound, never spliced into the statement. A bound path is only opened when the
    // statement runs, so the files of a folder whose columns differ have their schema read by
    // DuckDB first, which says how. Otherwise the footers told the columns already, and DuckDB
    // binds the wide schema once, not twice.
    const auto prepare = [&](const std::string& sql, Prepared& statement) {
        try {
            if (duckdb_prepare(connection, sql.c_str(), statement.out()) == DuckDBError)
                throw Error(duckdb_prepare_error(statement.get()));
            bind_paths(statement.get(), files);
        } catch (...) {
            rethrow_as(read_context);
        }
    };
    if (read_schema_first) {
        prepare("DESCRIBE SELECT * FROM read_parquet(?)", held->describe);
        try {
            embedded::execute_prepared(connection, held->describe.get(), CancelToken());
        } catch (...) {
            rethrow_as(read_context);
        }
    }
    prepare("SELECT * FROM read_parquet(?) LIMIT " + std::to_string(effective), held->statement);
    try {
        return embedded::execute_prepared_capped(connection, held->statement.get(), CancelToken(),
                                                 ResultCaps{effective, max_bytes})
            .result;
    } catch (...) {
        rethrow_as("collect failed");
    }
}

}  // namespace varnoth
