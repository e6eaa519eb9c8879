#include "sessions/secret_scrubbing_engine.hpp"

namespace varnoth {

namespace {

template <class Call>
auto scrubbed(const SecretValues& secrets, Call&& call) {
    try {
        return call();
    } catch (const QueryCancelled&) {
        throw;
    } catch (const InvalidInput& e) {
        throw InvalidInput(sanitize_connection_error(e.what(), secrets));
    } catch (const std::exception& e) {
        throw Error(sanitize_connection_error(e.what(), secrets));
    }
}

}  // namespace

QueryResult SecretScrubbingEngine::execute_query(std::string_view sql, const CancelToken& cancel) const {
    return scrubbed(secrets_, [&] { return inner_->execute_query(sql, cancel); });
}

QueryResult SecretScrubbingEngine::execute_query_limited(std::string_view sql, uint64_t max_rows,
                                                        const CancelToken& cancel) const {
    return scrubbed(secrets_, [&] { return inner_->execute_query_limited(sql, max_rows, cancel); });
}

ResultText SecretScrubbingEngine::execute_query_text(std::string_view sql, uint64_t max_rows,
                                                   const CancelToken& cancel) const {
    return scrubbed(secrets_, [&] { return inner_->execute_query_text(sql, max_rows, cancel); });
}

Capped<QueryResult> SecretScrubbingEngine::execute_query_capped(std::string_view sql, const ResultCaps& caps,
                                                                const CancelToken& cancel) const {
    return scrubbed(secrets_, [&] { return inner_->execute_query_capped(sql, caps, cancel); });
}

Capped<ResultText> SecretScrubbingEngine::execute_query_text_capped(std::string_view sql, const ResultCaps& caps,
                                                                    const CancelToken& cancel) const {
    return scrubbed(secrets_, [&] { return inner_->execute_query_text_capped(sql, caps, cancel); });
}

RowCount SecretScrubbingEngine::count_query_rows(std::string_view sql, const CancelToken& cancel) const {
    return scrubbed(secrets_, [&] { return inner_->count_query_rows(sql, cancel); });
}

void SecretScrubbingEngine::visit_query_columns(std::string_view sql, uint64_t max_rows, ColumnVisitor& visitor,
                                                const CancelToken& cancel) const {
    scrubbed(secrets_, [&] { inner_->visit_query_columns(sql, max_rows, visitor, cancel); });
}

SchemaInfo SecretScrubbingEngine::get_schema_info(std::string_view catalog, std::string_view schema,
                                                  const CancelToken& cancel) const {
    return scrubbed(secrets_, [&] { return inner_->get_schema_info(catalog, schema, cancel); });
}

QueryResult SecretScrubbingReadOnlyEngine::execute_read_only_query(std::string_view sql,
                                                                  const CancelToken& cancel) const {
    return scrubbed(secrets(), [&] {
        return dynamic_cast<const PgReadOnlyQueries&>(*inner()).execute_read_only_query(sql, cancel);
    });
}

Capped<QueryResult> SecretScrubbingReadOnlyEngine::execute_read_only_query_capped(std::string_view sql,
                                                                                  const ResultCaps& caps,
                                                                                  const CancelToken& cancel) const {
    return scrubbed(secrets(), [&] {
        return dynamic_cast<const PgReadOnlyQueries&>(*inner()).execute_read_only_query_capped(sql, caps, cancel);
    });
}

RowCount SecretScrubbingReadOnlyEngine::count_read_only_query_rows(std::string_view sql,
                                                                  const CancelToken& cancel) const {
    return scrubbed(secrets(), [&] {
        return dynamic_cast<const PgReadOnlyQueries&>(*inner()).count_read_only_query_rows(sql, cancel);
    });
}

namespace {

std::shared_ptr<SecretScrubbingEngine> wrapped(std::shared_ptr<const QueryEngine> engine, SecretValues secrets) {
    if (dynamic_cast<const PgReadOnlyQueries*>(engine.get()))
        return std::make_shared<SecretScrubbingReadOnlyEngine>(std::move(engine), std::move(secrets));
    return std::make_shared<SecretScrubbingEngine>(std::move(engine), std::move(secrets));
}

}  // namespace

std::shared_ptr<QueryEngine> with_secret_scrubbing(std::shared_ptr<QueryEngine> engine, SecretValues secrets) {
    if (secrets.empty()) return engine;
    return wrapped(std::move(engine), std::move(secrets));
}

std::shared_ptr<const QueryEngine> wrapped_like(const QueryEngine& like, std::shared_ptr<const QueryEngine> engine) {
    const auto* scrubbing = dynamic_cast<const SecretScrubbingEngine*>(&like);
    if (!scrubbing) return engine;
    return wrapped(std::move(engine), scrubbing->secrets());
}

std::shared_ptr<const QueryEngine> engine_behind(std::shared_ptr<const QueryEngine> engine) {
    if (const auto* scrubbing = dynamic_cast<const SecretScrubbingEngine*>(engine.get())) return scrubbing->inner();
    return engine;
}

const QueryEngine& engine_behind(const QueryEngine& engine) {
    if (const auto* scrubbing = dynamic_cast<const SecretScrubbingEngine*>(&engine)) return *scrubbing->inner();
    return engine;
}

SecretValues secret_values_of(const std::shared_ptr<QueryEngine>& engine) {
    if (auto* scrubbing = dynamic_cast<const SecretScrubbingEngine*>(engine.get())) return scrubbing->secrets();
    return {};
}

}  // namespace varnoth
