// The base of the engines that answer every query from one embedded session of their own (the
// local folder and the cloud storage and REST snapshots): it holds the session and passes the
// query and schema calls to it. A derived engine registers its tables in session() and may bring
// them up to date before each query through refresh_before_query. Every file a caller's query
// names (read_json('…'), FROM '….parquet') is checked before the query is prepared, as the mount
// checks the files it registers.
#pragma once
#include "query_engine/embedded/embedded_session.hpp"
#include "query_engine/engine.hpp"

#include <filesystem>
#include <memory>
#include <vector>

namespace varnoth {

class SessionEngine : public QueryEngine {
public:
    QueryResult execute_query(std::string_view sql, const CancelToken& cancel = CancelToken()) const override;
    // Capped queries are planned with their limit and only the kept rows are converted.
    QueryResult execute_query_limited(std::string_view sql, uint64_t max_rows,
                                      const CancelToken& cancel = CancelToken()) const override;
    ResultText execute_query_text(std::string_view sql, uint64_t max_rows,
                                  const CancelToken& cancel = CancelToken()) const override;
    // Capped queries are streamed, and reading stops where the caps cut.
    Capped<QueryResult> execute_query_capped(std::string_view sql, const ResultCaps& caps,
                                             const CancelToken& cancel = CancelToken()) const override;
    Capped<ResultText> execute_query_text_capped(std::string_view sql, const ResultCaps& caps,
                                                 const CancelToken& cancel = CancelToken()) const override;
    // Streamed, each chunk dropped once counted.
    RowCount count_query_rows(std::string_view sql, const CancelToken& cancel = CancelToken()) const override;
    void visit_query_columns(std::string_view sql, uint64_t max_rows, ColumnVisitor& visitor,
                             const CancelToken& cancel = CancelToken()) const override;
    // The catalog and schema arguments are ignored: the tables live in schema "public".
    SchemaInfo get_schema_info(std::string_view catalog, std::string_view schema,
                               const CancelToken& cancel = CancelToken()) const override;

    const embedded::EmbeddedSession& session() const { return *session_; }

protected:
    explicit SessionEngine(std::unique_ptr<embedded::EmbeddedSession> session);

    // Runs before every query (not before a schema listing); throws Error to fail the query.
    virtual void refresh_before_query() const {}

    // The folders whose files a caller's SQL may name: they are checked before DuckDB reads them.
    virtual std::vector<std::filesystem::path> readable_folders() const;

private:
    // What runs before a caller's query: the refresh, then the checks of the files it reads.
    void before_query(std::string_view sql, const CancelToken& cancel) const;

    std::unique_ptr<embedded::EmbeddedSession> session_;
};

}  // namespace varnoth
