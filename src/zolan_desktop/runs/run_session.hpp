// The embedded session a local run executes on: fresh for each run, reading the tables of the
// active folder engine, writing only in its own private folder and the run's local sink folders.
// DDL, DML and COPY run, but no COPY may write over a file of the active folder; ATTACH, DETACH,
// INSTALL/LOAD and SET are refused. Every step of the run
// uses one connection, so tables and temporary objects made by one step are seen by the next, and
// a step's output is there under the step's id. Before each statement is prepared, the files its
// SQL reads are checked as the folder's mount checks its files, and so are the files named by the
// views, macros and prepared statements earlier statements made, which read them when used: a
// file a step wrote (COPY ... TO into a sink folder) is checked when a later statement may read
// it. A folder file changed since the mount is checked when the session opens; one behind a
// folder table that changes during the run is checked again before the next statement, which
// fails only when the file is refused.
#pragma once
#include "query_engine/embedded/embedded_session.hpp"
#include "query_engine/embedded/file_tables.hpp"
#include "query_engine/engine.hpp"
#include "runs/step_outputs.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {
class LocalFileEngine;
}

namespace varnoth::runs {

class RunSession final : public QueryEngine, public StepOutputs {
public:
    // `folder` may be null: the session then starts empty. `sink_folders` must exist.
    RunSession(std::shared_ptr<const LocalFileEngine> folder, const std::vector<std::filesystem::path>& sink_folders);
    // A connection whose last statement failed or was interrupted is left to the session's retired
    // queries, not closed (interrupted_queries.hpp).
    ~RunSession() override;

    QueryResult execute_query(std::string_view sql, const CancelToken& cancel = CancelToken()) const override;
    // Only the chunks holding the first rows are fetched.
    QueryResult execute_query_limited(std::string_view sql, uint64_t max_rows,
                                      const CancelToken& cancel = CancelToken()) const override;
    // Every statement's rows counted as they come, none held but the last one's first row.
    RowCount count_query_rows(std::string_view sql, const CancelToken& cancel = CancelToken()) const override;
    SchemaInfo get_schema_info(std::string_view catalog, std::string_view schema,
                               const CancelToken& cancel = CancelToken()) const override;
    std::string_view engine_kind() const override;

    StepResult run_step(std::string_view step_id, std::string_view sql,
                        const CancelToken& cancel = CancelToken()) const override;
    StepResult name_source(std::string_view step_id, std::string_view table,
                           const CancelToken& cancel = CancelToken()) const override;

    const std::filesystem::path& private_folder() const { return session_.temp().path(); }

    // The memory the session's database holds (its tables and caches); 0 when it cannot tell.
    std::uint64_t held_bytes() const;

private:
    void check_copy_target(std::string_view statement) const;
    // Throws QueryCancelled once a query of the session was interrupted; under the connection's lock.
    void refuse_if_interrupted() const;
    // The files `sql` would have DuckDB read, and those earlier definitions read when used,
    // checked before a statement of it is prepared.
    void check_reads(std::string_view sql, const CancelToken& cancel) const;
    // Before each statement, under the connection's lock: a folder table whose file changed is
    // checked again by the folder engine and its new definition copied here; throws its refusal.
    void refresh_folder_tables() const;
    // Keeps the text of a statement that made a view, a macro or a prepared statement, when it
    // names files.
    void remember_deferred_reads(std::string_view statement) const;
    // Runs the statements of `sql` as run_extracted does, under the connection's lock.
    void run_text(std::string_view sql, const CancelToken& cancel,
                  const std::function<void(duckdb_prepared_statement)>& run_last) const;
    // Runs the extracted statements in order, `first` being statement 0 already prepared: each one
    // before the last is counted, its rows dropped as they come, and the last is run by `run_last`.
    // The caller holds the connection's lock.
    void run_extracted(const std::string& text, const embedded::Extracted& extracted, idx_t count,
                       embedded::Prepared first, const CancelToken& cancel,
                       const std::function<void(duckdb_prepared_statement)>& run_last) const;

    // A folder table as its view was copied here: the view reads its file unchecked.
    struct FolderTable {
        std::string table;
        std::filesystem::path path;
        std::optional<embedded::FileStamp> stamp;
        std::string sql;  // the view's definition as copied
    };

    std::shared_ptr<const LocalFileEngine> folder_;
    std::vector<std::filesystem::path> folder_files_;  // readable, never to be written
    mutable std::vector<FolderTable> folder_tables_;   // under connection_mutex_
    std::string refused_;  // why the folder's tables could not be copied, if they could not
    mutable std::mutex deferred_mutex_;
    mutable std::vector<std::string> deferred_reads_;
    std::vector<std::filesystem::path> readable_folders_;  // what the session's SQL may read
    embedded::EmbeddedSession session_;
    mutable std::mutex connection_mutex_;
    embedded::Connection connection_;
    // The statement that failed or was interrupted last, kept until DuckDB is done with it: until
    // the next statement has run on the connection, or with the connection.
    mutable std::optional<embedded::Prepared> unfinished_;
    mutable std::atomic<bool> interrupted_{false};
};

// The local folders a spec's nodes write to: each `sink_uri` that is an absolute path or a
// file:// address, the folder itself or, for a file, its parent; only folders that exist.
std::vector<std::filesystem::path> local_sink_folders(const Json& spec);

}  // namespace varnoth::runs
