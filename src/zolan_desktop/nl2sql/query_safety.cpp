/*
 * Decides whether the references of an already parsed query stay within the connected source.
 * Function calls are checked first, by a refusal list that holds anywhere and an allow list that
 * holds for calls in FROM, and then the table names of each scope are checked for paths. The first
 * hit becomes the returned message and ends the check. No state changes between calls.
 */
#include "nl2sql/query_safety.hpp"

#include "sql/text_case.hpp"

#include <unordered_set>

namespace varnoth {
namespace {

// Table functions in FROM that only reshape values of the query itself.
bool is_allowed_table_function(const std::string& name) {
    // Built once, on the first call. Entries must be lower case because the caller lowers the name
    // before the lookup, so an entry with capitals would never match.
    static const std::unordered_set<std::string> allowed = {
        "unnest", "range", "generate_series", "generate_subscripts", "json_each", "json_tree", "jsonb_each",
        "json_array_elements", "jsonb_array_elements", "json_array_elements_text", "jsonb_array_elements_text",
        "regexp_split_to_table", "json_to_recordset", "jsonb_to_recordset", "sequence"};
    return allowed.count(name) > 0;
}

// Functions that read files, reach other servers, run SQL text or change server state, anywhere
// in a query (DuckDB, PostgreSQL/Redshift, BigQuery, Trino names).
bool is_refused_function(const std::string& name) {
    // Whole names are matched, not prefixes: read_csv does not cover read_csv_auto, which is why
    // variants have their own entries. Lower case is required here too.
    static const std::unordered_set<std::string> refused = {
        // files and other databases through DuckDB
        "read_text", "read_blob", "read_csv", "read_csv_auto", "read_parquet", "parquet_scan", "parquet_metadata",
        "parquet_schema", "parquet_file_metadata", "parquet_kv_metadata", "read_json", "read_json_auto",
        "read_json_objects", "read_json_objects_auto", "read_ndjson", "read_ndjson_auto", "read_ndjson_objects",
        "sniff_csv", "glob", "read_xlsx", "read_avro", "delta_scan", "iceberg_scan", "iceberg_metadata",
        "iceberg_snapshots", "sqlite_scan", "sqlite_attach", "postgres_scan", "postgres_attach", "postgres_query",
        "postgres_execute", "mysql_query", "mysql_execute", "query", "query_table", "json_execute_serialized_sql",
        "getenv",
        // PostgreSQL / Redshift server files, other servers and state changes
        "pg_read_file", "pg_read_binary_file", "pg_ls_dir", "pg_stat_file", "pg_ls_logdir", "pg_ls_waldir",
        "pg_ls_tmpdir", "pg_ls_archive_statusdir", "lo_import", "lo_export", "lo_get", "lo_put", "lo_create",
        "lo_unlink", "lo_from_bytea", "dblink", "dblink_exec", "dblink_connect", "dblink_send_query", "set_config",
        "nextval", "setval", "pg_terminate_backend", "pg_cancel_backend", "pg_reload_conf", "pg_rotate_logfile",
        "pg_promote", "pg_switch_wal", "pg_create_restore_point", "pg_file_write",
        // PostgreSQL state that outlives a rolled-back read-only transaction
        "pg_advisory_lock", "pg_advisory_lock_shared", "pg_try_advisory_lock", "pg_try_advisory_lock_shared",
        "pg_create_logical_replication_slot", "pg_create_physical_replication_slot", "pg_copy_logical_replication_slot",
        "pg_copy_physical_replication_slot", "pg_drop_replication_slot", "pg_replication_slot_advance",
        "pg_replication_origin_create", "pg_replication_origin_drop", "pg_stat_reset", "pg_stat_reset_shared",
        "pg_stat_reset_single_table_counters", "pg_stat_reset_single_function_counters", "pg_stat_reset_slru",
        "pg_stat_reset_replication_slot", "pg_stat_statements_reset", "pg_log_backend_memory_contexts",
        // BigQuery federated queries
        "external_query"};
    return refused.count(name) > 0;
}

bool looks_like_path(const std::string& name) {
    return name.find('/') != std::string::npos || name.find('\\') != std::string::npos;
}

}  // namespace

std::optional<std::string> refuse_outside_sources(const sql::QueryReferences& refs) {
    for (const auto& call : refs.functions) {
        // Lowered only for the lookups, so READ_TEXT is found as read_text. The message quotes the
        // spelling used in the query.
        std::string name = sql::lower_unicode(call.name);
        // An unknown function is treated differently by position. In FROM it could be a data
        // source, so it must be on the allow list; elsewhere only the refusal list counts. For
        // example, generate_series passes in FROM and sum passes in a select list, but read_text
        // is refused in both.
        if (is_refused_function(name) || (call.in_from && !is_allowed_table_function(name)))
            return "Function " + call.name +
                   " is not allowed in generated SQL: queries may read only the tables of the connected source";
    }
    for (const auto& scope : refs.scopes) {
        for (const auto& source : scope.sources) {
            // The dotted name is tested as one string, so a separator in whichever part it holds
            // is found. Sources of other kinds are skipped.
            if (source.kind == sql::SourceKind::Table && looks_like_path(source.table.dotted()))
                return "Reading files by path is not allowed in generated SQL: query the tables of the connected "
                       "source";
        }
    }
    // Means only that no reference was refused; whether the statement is read-only is not examined
    // here.
    return std::nullopt;
}

}  // namespace varnoth
