#include "runs/run_session.hpp"

#include "common/error.hpp"
#include "common/ascii_case.hpp"
#include "query_engine/embedded/file_read_checks.hpp"
#include "query_engine/embedded/interrupted_queries.hpp"
#include "query_engine/embedded/local_file_engine.hpp"
#include "query_engine/embedded/statement_gate.hpp"
#include "query_engine/embedded/value_conversion.hpp"
#include "query_engine/kinds.hpp"
#include "runs/copy_target.hpp"
#include "sql/file_reads.hpp"
#include "sql/lexer.hpp"
#include "sql/quoting.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

namespace varnoth::runs {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> existing_folder(const fs::path& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) return fs::canonical(path, ec);
    return std::nullopt;
}

// The regular files of the active folder, as their real paths.
std::vector<fs::path> folder_files(const LocalFileEngine* folder) {
    std::vector<fs::path> files;
    if (!folder) return files;
    std::error_code ec;
    for (fs::directory_iterator it(folder->folder(), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code file_ec;
        const fs::path real = fs::canonical(it->path(), file_ec);
        if (!file_ec && fs::is_regular_file(real, file_ec)) files.push_back(real);
    }
    return files;
}

// The folder's own files are allowed one by one, so a COPY cannot add a file beside them; the
// sandbox cannot allow them for reading only, so COPY targets are checked against them.
embedded::SandboxAccess access_for(const LocalFileEngine* folder, const std::vector<fs::path>& files,
                                   const std::vector<fs::path>& sinks) {
    embedded::SandboxAccess access;
    access.directories = sinks;
    if (!folder) return access;
    access.directories.push_back(folder->session().temp().path());  // spreadsheet copies
    access.files = files;
    return access;
}

// The definitions of the folder engine's views by name. Its tables are views over its files: the
// same definitions read them here, made on the run's own connection (a connection each would
// cost more than the view).
std::map<std::string, std::string> folder_views(const LocalFileEngine& folder) {
    const QueryResult views = folder.session().execute_query(
        "SELECT view_name, sql FROM duckdb_views() WHERE NOT internal AND database_name = 'memory' AND "
        "schema_name = 'public'");
    std::map<std::string, std::string> out;
    for (const Row& row : views.rows)
        if (row[0].is_string() && row[1].is_string()) out[row[0].get<std::string>()] = row[1].get<std::string>();
    return out;
}

// The name a table's view has in the catalog.
std::string view_name(const std::string& table) { return embedded::table_name_parts(table).back(); }

std::optional<std::string> view_sql(duckdb_connection connection, const std::string& name) {
    embedded::Result result;
    const std::string query = "SELECT sql FROM duckdb_views() WHERE NOT internal AND database_name = 'memory' AND "
                              "schema_name = 'public' AND view_name = " +
                              sql::quote_string_literal(sql::Dialect::DuckDb, name);
    if (duckdb_query(connection, query.c_str(), result.out()) == DuckDBError)
        throw Error(duckdb_result_error(result.get()));
    const QueryResult found = embedded::to_query_result(*result.get());
    if (found.rows.empty() || !found.rows.front().front().is_string()) return std::nullopt;
    return found.rows.front().front().get<std::string>();
}

// Whether a statement makes something that reads its files only when it is used later: a view,
// a macro (a table macro's FROM) or a prepared statement.
bool defers_reads(std::string_view statement) {
    const std::vector<std::string_view> words = sql::code_words(statement);
    size_t i = 0;
    auto is = [&](std::string_view word) { return i < words.size() && text::equals_ignoring_ascii_case(words[i], word); };
    if (is("prepare")) return true;
    if (!is("create")) return false;
    ++i;
    if (is("or")) i += 2;  // OR REPLACE
    while (is("temp") || is("temporary") || is("recursive")) ++i;
    return is("view") || is("macro") || is("function");
}

// The statements of `text`; throws DuckDB's error when there are none.
idx_t extract(duckdb_connection connection, const std::string& text, embedded::Extracted& extracted) {
    const idx_t count = duckdb_extract_statements(connection, text.c_str(), extracted.out());
    if (count == 0) {
        const char* error = duckdb_extract_statements_error(extracted.get());
        throw Error(error ? error : "No SQL statement to run");
    }
    return count;
}

embedded::Prepared prepare(duckdb_connection connection, const embedded::Extracted& extracted, idx_t index) {
    embedded::Prepared statement;
    if (duckdb_prepare_extracted_statement(connection, extracted.get(), index, statement.out()) == DuckDBError)
        throw Error(duckdb_prepare_error(statement.get()));
    return statement;
}

void refuse_outside_statements(duckdb_prepared_statement statement) {
    const duckdb_statement_type type = duckdb_prepared_statement_type(statement);
    switch (type) {
        case DUCKDB_STATEMENT_TYPE_ATTACH:
        case DUCKDB_STATEMENT_TYPE_DETACH:
        case DUCKDB_STATEMENT_TYPE_LOAD:
        case DUCKDB_STATEMENT_TYPE_SET:
        case DUCKDB_STATEMENT_TYPE_VARIABLE_SET:
            throw Error("Permission Error: " + std::string(embedded::statement_kind_name(type)) +
                        " statements are not allowed in a pipeline run");
        default:
            return;
    }
}

}  // namespace

RunSession::RunSession(std::shared_ptr<const LocalFileEngine> folder, const std::vector<fs::path>& sink_folders)
    : folder_(std::move(folder)),
      folder_files_(folder_files(folder_.get())),
      session_(access_for(folder_.get(), folder_files_, sink_folders)),
      connection_(session_.connect()) {
    readable_folders_ = sink_folders;
    readable_folders_.push_back(session_.temp().path());
    if (!folder_) return;
    readable_folders_.push_back(folder_->folder());
    readable_folders_.push_back(folder_->session().temp().path());
    // A file changed since the mount is checked and its table made again first, as before a
    // query of the folder's own: a copied view reads its file unchecked, when it is made too.
    try {
        folder_->refresh_before_query();
        // Taken before the views: a file changed in between shows at the next statement.
        const std::vector<LocalFileEngine::FileTable> tables = folder_->file_tables();
        const std::map<std::string, std::string> views = folder_views(*folder_);
        for (const auto& view : views) embedded::run_statement(connection_.get(), view.second);
        for (const LocalFileEngine::FileTable& table : tables)
            if (auto it = views.find(view_name(table.table)); it != views.end())
                folder_tables_.push_back({table.table, table.path, table.stamp, it->second});
    } catch (const Error& e) {
        refused_ = e.what();  // every statement fails with it
    }
}

void RunSession::check_reads(std::string_view sql, const CancelToken& cancel) const {
    if (!refused_.empty()) throw Error(refused_);
    std::vector<std::string> deferred;
    {
        std::lock_guard lock(deferred_mutex_);
        deferred = deferred_reads_;
    }
    for (const std::string& text : deferred) embedded::check_script_sql(text, readable_folders_, cancel);
    embedded::check_script_sql(sql, readable_folders_, cancel);
}

void RunSession::refresh_folder_tables() const {
    for (FolderTable& known : folder_tables_) {
        if (embedded::file_stamp(known.path) == known.stamp) continue;
        // Checked, and registered again, by the folder engine, as its own next query would be.
        folder_->refresh_before_query();
        std::optional<LocalFileEngine::FileTable> now;
        for (LocalFileEngine::FileTable& table : folder_->file_tables())
            if (table.table == known.table && table.path == known.path) now = std::move(table);
        if (!now) continue;
        if (now->refusal) throw Error(*now->refusal);
        const std::string name = view_name(known.table);
        const std::map<std::string, std::string> views = folder_views(*folder_);
        if (auto it = views.find(name); it != views.end() && it->second != known.sql) {
            // A name the run made its own since is left to it.
            if (view_sql(connection_.get(), name) == known.sql) {
                embedded::run_statement(connection_.get(),
                                        "DROP VIEW IF EXISTS " + embedded::table_reference(known.table));
                embedded::run_statement(connection_.get(), it->second);
            }
            known.sql = it->second;
        }
        known.stamp = now->stamp;
    }
}

void RunSession::remember_deferred_reads(std::string_view statement) const {
    if (sql::name_file_reads(statement).empty()) return;
    std::lock_guard lock(deferred_mutex_);
    deferred_reads_.emplace_back(statement);
}

RunSession::~RunSession() {
    if (!unfinished_) return;  // the connection closes as usual
    struct Unfinished {
        embedded::Connection connection;
        std::optional<embedded::Prepared> statement;  // freed before the connection
    };
    auto left = std::make_shared<Unfinished>(Unfinished{std::move(connection_), std::move(unfinished_)});
    duckdb_connection connection = left->connection.get();
    session_.retire(std::move(left), connection);
}

void RunSession::check_copy_target(std::string_view statement) const {
    const auto target = copy_target(statement);
    if (!target || folder_files_.empty()) return;
    std::string text = *target;
    if (text.starts_with("file://")) text.erase(0, 7);
    std::error_code ec;
    const fs::path path = fs::weakly_canonical(fs::absolute(text, ec), ec);
    if (std::find(folder_files_.begin(), folder_files_.end(), path) != folder_files_.end())
        throw Error("Permission Error: COPY would overwrite " + path.string() + ", a file of the active folder");
}

void RunSession::run_text(std::string_view sql, const CancelToken& cancel,
                          const std::function<void(duckdb_prepared_statement)>& run_last) const {
    cancel.throw_if_cancelled();
    check_reads(sql, cancel);
    std::lock_guard lock(connection_mutex_);
    refuse_if_interrupted();
    refresh_folder_tables();
    const std::string text(sql);
    embedded::Extracted extracted;
    const idx_t count = extract(connection_.get(), text, extracted);
    run_extracted(text, extracted, count, prepare(connection_.get(), extracted, 0), cancel, run_last);
}

QueryResult RunSession::execute_query(std::string_view sql, const CancelToken& cancel) const {
    QueryResult result;
    run_text(sql, cancel, [&](duckdb_prepared_statement last) {
        result = embedded::execute_prepared(connection_.get(), last, cancel);
    });
    return result;
}

RowCount RunSession::count_query_rows(std::string_view sql, const CancelToken& cancel) const {
    RowCount counted;
    run_text(sql, cancel, [&](duckdb_prepared_statement last) {
        counted = embedded::count_prepared(connection_.get(), last, cancel);
    });
    return counted;
}

void RunSession::run_extracted(const std::string& text, const embedded::Extracted& extracted, idx_t count,
                               embedded::Prepared first, const CancelToken& cancel,
                               const std::function<void(duckdb_prepared_statement)>& run_last) const {
    std::vector<std::string_view> pieces;  // the statements' texts, split when a COPY needs one
    // Each statement is prepared only when the ones before it have run: a step may create the
    // table its next statement reads.
    for (idx_t i = 0; i < count; ++i) {
        // A statement may read what the ones before it wrote: checked again, only new files are read.
        if (i > 0) {
            check_reads(text, cancel);
            refresh_folder_tables();
        }
        embedded::Prepared statement = i == 0 ? std::move(first) : prepare(connection_.get(), extracted, i);
        refuse_outside_statements(statement.get());
        const duckdb_statement_type type = duckdb_prepared_statement_type(statement.get());
        if (type == DUCKDB_STATEMENT_TYPE_COPY || type == DUCKDB_STATEMENT_TYPE_CREATE ||
            type == DUCKDB_STATEMENT_TYPE_PREPARE) {
            if (pieces.empty()) pieces = sql::split_statements(text);
            if (type == DUCKDB_STATEMENT_TYPE_COPY) {
                if (pieces.size() != count)
                    throw Error("Permission Error: the COPY target could not be checked; run the COPY as its own step");
                check_copy_target(pieces[i]);
            } else if (pieces.size() == count) {
                if (defers_reads(pieces[i])) remember_deferred_reads(pieces[i]);
            } else {
                // Where the pieces cannot be told apart, the whole text is kept: it names no less.
                remember_deferred_reads(text);
            }
        }
        try {
            if (i + 1 < count)
                (void)embedded::count_prepared(connection_.get(), statement.get(), cancel);
            else
                run_last(statement.get());
        } catch (const QueryCancelled&) {
            interrupted_ = true;
            unfinished_ = std::move(statement);
            throw;
        } catch (const Error&) {
            unfinished_ = std::move(statement);
            throw;
        }
        // DuckDB cleaned up the connection's last query before it ran this one.
        unfinished_.reset();
    }
}

QueryResult RunSession::execute_query_limited(std::string_view sql, uint64_t max_rows, const CancelToken& cancel) const {
    QueryResult result;
    run_text(sql, cancel, [&](duckdb_prepared_statement last) {
        result = embedded::execute_prepared_first_rows(connection_.get(), last, cancel, max_rows);
    });
    return result;
}

SchemaInfo RunSession::get_schema_info(std::string_view, std::string_view, const CancelToken& cancel) const {
    return session_.get_schema_info(cancel);
}

std::string_view RunSession::engine_kind() const { return kinds::kLocalFiles; }

StepResult RunSession::run_step(std::string_view step_id, std::string_view sql, const CancelToken& cancel) const {
    cancel.throw_if_cancelled();
    check_reads(sql, cancel);
    std::unique_lock lock(connection_mutex_);
    refuse_if_interrupted();
    refresh_folder_tables();
    const std::string text(sql);
    embedded::Extracted extracted;
    const idx_t count = extract(connection_.get(), text, extracted);
    // Prepared once: whether it is a single query, and if not, the first statement that runs.
    embedded::Prepared first = prepare(connection_.get(), extracted, 0);
    std::vector<std::string_view> pieces;
    if (count == 1 && duckdb_prepared_statement_type(first.get()) == DUCKDB_STATEMENT_TYPE_SELECT)
        pieces = sql::split_statements(text);
    if (pieces.size() != 1) {
        // Only the last statement's row count and columns are wanted: it is counted, not held.
        RowCount counted;
        run_extracted(text, extracted, count, std::move(first), cancel, [&](duckdb_prepared_statement last) {
            counted = embedded::count_prepared(connection_.get(), last, cancel);
        });
        return {counted.rows, std::move(counted.columns)};
    }
    const std::string query(pieces.front());
    lock.unlock();
    // Kept as a table, not a view: the query runs once, here, and its errors belong to this step.
    // The line breaks keep a trailing line comment of the query inside its brackets.
    const std::string name = sql::quote_identifier(sql::Dialect::DuckDb, step_id);
    const QueryResult created = execute_query(
        "CREATE OR REPLACE TEMP TABLE " + name + " AS SELECT * FROM (\n" + query + "\n)", cancel);
    QueryResult shape = execute_query("SELECT * FROM " + name + " LIMIT 0", cancel);
    std::uint64_t rows = 0;
    if (!created.rows.empty() && !created.rows.front().empty() && created.rows.front().front().is_number_integer())
        rows = created.rows.front().front().get<std::uint64_t>();
    return {rows, std::move(shape.columns)};
}

void RunSession::refuse_if_interrupted() const {
    // Its workers may still be ending the interrupted query, and its temporary tables are the
    // connection's own: the run goes no further.
    if (interrupted_) throw QueryCancelled();
}

std::uint64_t RunSession::held_bytes() const {
    // The database's memory, read on a connection of its own: the run's may have been interrupted.
    const embedded::Connection connection = session_.connect();
    embedded::Result result;
    if (duckdb_query(connection.get(), "SELECT sum(memory_usage_bytes)::UBIGINT FROM duckdb_memory()", result.out()) ==
        DuckDBError)
        return 0;
    const QueryResult held = embedded::to_query_result(*result.get());
    if (held.rows.empty() || held.rows.front().empty() || !held.rows.front().front().is_number_unsigned()) return 0;
    return held.rows.front().front().get<std::uint64_t>();
}

StepResult RunSession::name_source(std::string_view step_id, std::string_view table, const CancelToken& cancel) const {
    const std::string name = sql::quote_identifier(sql::Dialect::DuckDb, step_id);
    execute_query("CREATE OR REPLACE TEMP VIEW " + name + " AS SELECT * FROM " +
                      sql::quote_identifier(sql::Dialect::DuckDb, table),
                  cancel);
    QueryResult shape = execute_query("SELECT * FROM " + name + " LIMIT 0", cancel);
    return {0, std::move(shape.columns), std::string(table)};
}

std::vector<fs::path> local_sink_folders(const Json& spec) {
    std::vector<fs::path> folders;
    if (!spec.is_object() || !spec.contains("nodes") || !spec["nodes"].is_array()) return folders;
    for (const Json& node : spec["nodes"]) {
        if (!node.is_object() || !node.contains("sink_uri") || !node["sink_uri"].is_string()) continue;
        std::string uri = node["sink_uri"].get<std::string>();
        if (uri.starts_with("file://")) uri.erase(0, 7);
        if (uri.empty() || uri.front() != '/') continue;
        auto folder = existing_folder(uri);
        if (!folder) folder = existing_folder(fs::path(uri).parent_path());
        if (folder && std::find(folders.begin(), folders.end(), *folder) == folders.end()) folders.push_back(*folder);
    }
    return folders;
}

}  // namespace varnoth::runs
