// An engine built with secrets (a password, a key) is wrapped so that no error it raises can carry
// them: every message leaving it is cleaned of the secret values and of credential patterns.
// Jobs, direct queries and every other subsystem then get clean texts without knowing the secrets.
// What the engine offers besides the interface stays offered: a wrapped PostgreSQL engine still
// runs read-only queries, and engine_behind tells what engine is behind a wrapper.
#pragma once
#include "query_engine/engine.hpp"
#include "query_engine/postgres_engine.hpp"
#include "sessions/input_checks.hpp"

#include <memory>

namespace varnoth {

class SecretScrubbingEngine : public QueryEngine {
public:
    SecretScrubbingEngine(std::shared_ptr<const QueryEngine> inner, SecretValues secrets)
        : inner_(std::move(inner)), secrets_(std::move(secrets)) {}

    QueryResult execute_query(std::string_view sql, const CancelToken& cancel = CancelToken()) const override;
    QueryResult execute_query_limited(std::string_view sql, uint64_t max_rows,
                                      const CancelToken& cancel = CancelToken()) const override;
    ResultText execute_query_text(std::string_view sql, uint64_t max_rows,
                                  const CancelToken& cancel = CancelToken()) const override;
    Capped<QueryResult> execute_query_capped(std::string_view sql, const ResultCaps& caps,
                                             const CancelToken& cancel = CancelToken()) const override;
    Capped<ResultText> execute_query_text_capped(std::string_view sql, const ResultCaps& caps,
                                                 const CancelToken& cancel = CancelToken()) const override;
    RowCount count_query_rows(std::string_view sql, const CancelToken& cancel = CancelToken()) const override;
    void visit_query_columns(std::string_view sql, uint64_t max_rows, ColumnVisitor& visitor,
                             const CancelToken& cancel = CancelToken()) const override;
    SchemaInfo get_schema_info(std::string_view catalog, std::string_view schema,
                               const CancelToken& cancel = CancelToken()) const override;
    std::string_view engine_kind() const override { return inner_->engine_kind(); }

    const std::shared_ptr<const QueryEngine>& inner() const { return inner_; }
    const SecretValues& secrets() const { return secrets_; }

private:
    std::shared_ptr<const QueryEngine> inner_;
    SecretValues secrets_;
};

// The same over an engine that runs read-only queries (PostgreSQL, Redshift, a connection held
// for a run): they stay read-only through the wrapper, found by the same cast as on the engine.
class SecretScrubbingReadOnlyEngine final : public SecretScrubbingEngine, public PgReadOnlyQueries {
public:
    using SecretScrubbingEngine::SecretScrubbingEngine;
    QueryResult execute_read_only_query(std::string_view sql, const CancelToken& cancel = CancelToken()) const override;
    Capped<QueryResult> execute_read_only_query_capped(std::string_view sql, const ResultCaps& caps,
                                                       const CancelToken& cancel = CancelToken()) const override;
    RowCount count_read_only_query_rows(std::string_view sql, const CancelToken& cancel = CancelToken()) const override;
};

// The engine itself when there is nothing to hide, else the wrapped engine.
std::shared_ptr<QueryEngine> with_secret_scrubbing(std::shared_ptr<QueryEngine> engine, SecretValues secrets);

// `engine` wrapped with the secrets `like` is wrapped with, or as it is when `like` is not wrapped:
// for an engine made from another (a connection held from a pooled engine).
std::shared_ptr<const QueryEngine> wrapped_like(const QueryEngine& like, std::shared_ptr<const QueryEngine> engine);

// The engine a wrapper cleans the errors of, or `engine` itself: for telling what engine it is and
// reading its settings, never for its calls, whose errors only the wrapper cleans.
std::shared_ptr<const QueryEngine> engine_behind(std::shared_ptr<const QueryEngine> engine);
const QueryEngine& engine_behind(const QueryEngine& engine);

// The secrets an engine was built with (empty for engines built without any).
SecretValues secret_values_of(const std::shared_ptr<QueryEngine>& engine);

}  // namespace varnoth
