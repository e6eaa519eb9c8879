#include "query_engine/lakehouse/delta_checkpoint.hpp"

#include "common/error.hpp"
#include "query_engine/embedded/decoded_size_limit.hpp"
#include "query_engine/embedded/duckdb_handles.hpp"
#include "query_engine/embedded/embedded_session.hpp"
#include "query_engine/embedded/file_tables.hpp"
#include "query_engine/embedded/parquet_file_check.hpp"
#include "query_engine/embedded/streamed_pending.hpp"
#include "sql/quoting.hpp"

#include <optional>

namespace varnoth::lakehouse {

namespace fs = std::filesystem;
using namespace varnoth::embedded;

namespace {

// A member of an action column that the replay reads.
struct Member {
    const char* column;
    const char* member;
    bool text;  // read as text; otherwise only whether it is set
};

// add.path, add.deletionVector, remove.path, metaData.schemaString, in the order of the query's
// columns. A writer may leave any of them out.
constexpr Member kMembers[] = {
    {"add", "path", true}, {"add", "deletionVector", false}, {"remove", "path", true}, {"metaData", "schemaString", true}};
enum Column { kAddPath, kAddDeletionVector, kRemovePath, kSchemaString };

bool has_member(duckdb_prepared_statement probe, const Member& wanted) {
    const idx_t columns = duckdb_prepared_statement_column_count(probe);
    for (idx_t c = 0; c < columns; ++c) {
        if (take_duck_string(const_cast<char*>(duckdb_prepared_statement_column_name(probe, c))) != wanted.column) continue;
        LogicalType type(duckdb_prepared_statement_column_logical_type(probe, c));
        if (duckdb_get_type_id(type.get()) != DUCKDB_TYPE_STRUCT) return false;
        for (idx_t m = 0; m < duckdb_struct_type_child_count(type.get()); ++m) {
            if (take_duck_string(duckdb_struct_type_child_name(type.get(), m)) != wanted.member) continue;
            if (!wanted.text) return true;
            LogicalType member(duckdb_struct_type_child_type(type.get(), m));
            return duckdb_get_type_id(member.get()) == DUCKDB_TYPE_VARCHAR;
        }
        return false;
    }
    return false;
}

void prepare(duckdb_connection connection, const std::string& sql, Prepared& statement) {
    if (duckdb_prepare(connection, sql.c_str(), statement.out()) == DuckDBError)
        throw Error(duckdb_prepare_error(statement.get()));
}

// The members the file has, each as the query selects it: a NULL or false for one it lacks.
std::vector<std::string> member_columns(duckdb_connection connection, const std::string& reader) {
    Prepared probe;
    prepare(connection, "SELECT * FROM " + reader, probe);
    std::vector<std::string> columns;
    for (const Member& m : kMembers) {
        const std::string name = sql::quote_identifier(sql::Dialect::DuckDb, m.column) + "." +
                                 sql::quote_identifier(sql::Dialect::DuckDb, m.member);
        if (!has_member(probe.get(), m)) columns.push_back(m.text ? "NULL::VARCHAR" : "false");
        else columns.push_back(m.text ? name : name + " IS NOT NULL");
    }
    return columns;
}

// Measures the texts before any is handed out. The engine measures a dictionary entry once however
// many rows name it, but hands out a copy for each row: one long path named by every row of a
// small file would be gigabytes.
void check_sizes(const EmbeddedSession& session, const std::vector<std::string>& columns, const std::string& reader,
                 uint64_t size) {
    std::string action;
    for (Column c : {kAddPath, kRemovePath, kSchemaString})
        action += (action.empty() ? "" : " + ") + ("coalesce(strlen(" + columns[c] + "), 0)");
    const QueryResult sizes = session.execute_query("SELECT coalesce(max(n), 0), coalesce(sum(n), 0)::DOUBLE FROM (SELECT " +
                                                    action + " AS n FROM " + reader + ")");
    if (sizes.rows.at(0).at(0).get<uint64_t>() > kMaxCheckpointActionBytes)
        throw Error("an action holds more than " + std::to_string(kMaxCheckpointActionBytes) +
                    " bytes of paths and schema, far more than a real one");
    if (const uint64_t limit = decoded_size_limit(size); sizes.rows.at(0).at(1).get<double>() > static_cast<double>(limit))
        throw Error("its actions hold more than " + std::to_string(limit) + " bytes of paths and schema " +
                    decoded_size_limit_reason());
}

std::optional<std::string> text_at(duckdb_data_chunk chunk, Column column, idx_t row) {
    duckdb_vector vector = duckdb_data_chunk_get_vector(chunk, column);
    uint64_t* validity = duckdb_vector_get_validity(vector);
    if (validity && !duckdb_validity_row_is_valid(validity, row)) return std::nullopt;
    auto* value = &static_cast<duckdb_string_t*>(duckdb_vector_get_data(vector))[row];
    return std::string(duckdb_string_t_data(value), duckdb_string_t_length(*value));
}

bool flag_at(duckdb_data_chunk chunk, Column column, idx_t row) {
    duckdb_vector vector = duckdb_data_chunk_get_vector(chunk, column);
    uint64_t* validity = duckdb_vector_get_validity(vector);
    return !(validity && !duckdb_validity_row_is_valid(validity, row)) && static_cast<bool*>(duckdb_vector_get_data(vector))[row];
}

// Reads the part's actions a chunk at a time, in the order a commit's actions are applied.
void apply_part(DeltaReplayState& state, const EmbeddedSession& session, const fs::path& file, uint64_t size) {
    Connection connection = session.connect();
    const std::string reader = parquet_reader(file);
    const std::vector<std::string> columns = member_columns(connection.get(), reader);
    check_sizes(session, columns, reader, size);
    std::string select;
    for (const std::string& column : columns) select += (select.empty() ? "" : ", ") + column;
    Prepared statement;
    prepare(connection.get(), "SELECT " + select + " FROM " + reader, statement);
    Pending pending;
    if (pending_prepared_streamed(statement.get(), pending.out()) == DuckDBError)
        throw Error(duckdb_pending_error(pending.get()));
    Result result;
    if (duckdb_execute_pending(pending.get(), result.out()) == DuckDBError) throw Error(duckdb_result_error(result.get()));
    std::optional<Error> failure;
    // A streamed query still runs while it is read: once an action fails, the rest is fetched and
    // dropped, so the query ends in the engine before its result and connection are released.
    while (true) {
        DataChunk chunk{duckdb_fetch_chunk(*result.get())};
        if (!chunk) break;
        if (failure) continue;
        try {
            for (idx_t row = 0; row < duckdb_data_chunk_get_size(chunk.get()); ++row) {
                if (auto schema = text_at(chunk.get(), kSchemaString, row)) apply_delta_schema(state, std::move(*schema));
                if (auto path = text_at(chunk.get(), kAddPath, row))
                    apply_delta_add(state, std::move(*path), flag_at(chunk.get(), kAddDeletionVector, row));
                if (auto path = text_at(chunk.get(), kRemovePath, row)) apply_delta_remove(state, *path);
            }
        } catch (const Error& e) {
            failure = e;
        }
    }
    if (failure) throw *failure;
    if (const char* error = duckdb_result_error(result.get())) throw Error(error);
}

}  // namespace

void apply_checkpoint_actions(DeltaReplayState& state, const std::vector<fs::path>& parts) {
    for (const fs::path& part : parts) {
        try {
            SandboxAccess access;
            access.files.push_back(fs::canonical(part));
            const fs::path& file = access.files.front();
            // A row takes at least a byte of the file (each action names its own file), so a file
            // that claims more holds runs of repeated rows.
            const uint64_t declared = check_parquet_file(file).rows;
            const uintmax_t bytes = fs::file_size(file);
            if (declared > bytes)
                throw Error("it declares " + std::to_string(declared) + " rows in " + std::to_string(bytes) + " bytes");
            const EmbeddedSession session(access);
            apply_part(state, session, file, bytes);
        } catch (const std::exception& e) {
            throw Error("delta checkpoint " + part.filename().string() + ": " + e.what());
        }
    }
}

}  // namespace varnoth::lakehouse
