// An engine built with secrets (a password, a key) is wrapped so that no error it raises can carry
// them: every message leaving it is cleaned of the secret values and of credential patterns.
// Jobs, direct queries and every other subsystem then get clean texts without knowing the secrets.
#pragma once
#include "query_engine/engine.hpp"
#include "sessions/input_checks.hpp"

#include <memory>

namespace varnoth {

class SecretScrubbingEngine final : public QueryEngine {
public:
    SecretScrubbingEngine(std::shared_ptr<QueryEngine> inner, SecretValues secrets)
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

    const std::shared_ptr<QueryEngine>& inner() const { return inner_; }
    const SecretValues& secrets() const { return secrets_; }

private:
    std::shared_ptr<QueryEngine> inner_;
    SecretValues secrets_;
};

// The engine itself when there is nothing to hide, else the wrapped engine.
std::shared_ptr<QueryEngine> with_secret_scrubbing(std::shared_ptr<QueryEngine> engine, SecretValues secrets);

// The secrets an engine was built with (empty for engines built without any).
SecretValues secret_values_of(const std::shared_ptr<QueryEngine>& engine);

}  // namespace varnoth
