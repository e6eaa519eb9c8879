/*
 * Forwards each call to the one embedded session, with a gate in front of everything that runs a
 * caller's SQL. The gate, before_query, lets the derived engine refresh its tables and then checks
 * the files the text names; either step can throw, and then the session does not see the query. A
 * new query method has to call it first too, since the session is reached directly afterwards.
 */
#include "query_engine/embedded/session_engine.hpp"

#include "query_engine/embedded/file_read_checks.hpp"

namespace varnoth {

// Takes sole ownership. The session must not be null, as the methods dereference it without a
// test.
SessionEngine::SessionEngine(std::unique_ptr<embedded::EmbeddedSession> session) : session_(std::move(session)) {}

// By default this is just the session's temporary folder; an engine that reads files elsewhere
// overrides it to widen the list.
std::vector<std::filesystem::path> SessionEngine::readable_folders() const { return {session_->temp().path()}; }

void SessionEngine::before_query(std::string_view sql, const CancelToken& cancel) const {
    // The refresh goes first, so the file checks that follow run after the derived engine has
    // brought its tables up to date.
    refresh_before_query();
    embedded::check_query_sql(sql, readable_folders(), cancel);
}

QueryResult SessionEngine::execute_query(std::string_view sql, const CancelToken& cancel) const {
    before_query(sql, cancel);
    return session_->execute_query(sql, cancel);
}

QueryResult SessionEngine::execute_query_limited(std::string_view sql, uint64_t max_rows,
                                                 const CancelToken& cancel) const {
    before_query(sql, cancel);
    return session_->execute_query(sql, cancel, max_rows);
}

ResultText SessionEngine::execute_query_text(std::string_view sql, uint64_t max_rows, const CancelToken& cancel) const {
    before_query(sql, cancel);
    return session_->execute_query_text(sql, max_rows, cancel);
}

Capped<QueryResult> SessionEngine::execute_query_capped(std::string_view sql, const ResultCaps& caps,
                                                        const CancelToken& cancel) const {
    before_query(sql, cancel);
    return session_->execute_query_capped(sql, caps, cancel);
}

Capped<ResultText> SessionEngine::execute_query_text_capped(std::string_view sql, const ResultCaps& caps,
                                                            const CancelToken& cancel) const {
    before_query(sql, cancel);
    return session_->execute_query_text_capped(sql, caps, cancel);
}

RowCount SessionEngine::count_query_rows(std::string_view sql, const CancelToken& cancel) const {
    before_query(sql, cancel);
    return session_->count_query_rows(sql, cancel);
}

void SessionEngine::visit_query_columns(std::string_view sql, uint64_t max_rows, ColumnVisitor& visitor,
                                        const CancelToken& cancel) const {
    before_query(sql, cancel);
    session_->visit_query_columns(sql, max_rows, visitor, cancel);
}

SchemaInfo SessionEngine::get_schema_info(std::string_view, std::string_view, const CancelToken& cancel) const {
    // Takes no SQL from the caller, so it skips the gate: the listing shows the session's tables
    // as they stand, without a refresh.
    return session_->get_schema_info(cancel);
}

}  // namespace varnoth
