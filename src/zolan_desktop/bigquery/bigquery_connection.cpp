#include "bigquery/bigquery_connection.hpp"

#include "app/app_state.hpp"
#include "query_engine/bigquery/bigquery_engine.hpp"
#include "sessions/analytical_session.hpp"
#include "sessions/input_checks.hpp"
#include "sessions/secret_scrubbing_engine.hpp"

namespace varnoth {

namespace {

bool is_blank(std::string_view text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

}  // namespace

BuiltEngine build_bigquery_engine(const BigQueryBatchParams& params) {
    SecretValues hidden;
    hidden.add(params.service_account_key_json);
    try {
        auto engine = std::make_shared<BigQueryEngine>(params.project_id, params.dataset_id,
                                                       params.service_account_key_json);
        std::vector<std::string> names;
        for (const auto& table : engine->get_schema_info("", "").tables) names.push_back(table.name);
        return BuiltEngine{std::move(names), with_secret_scrubbing(std::move(engine), std::move(hidden))};
    } catch (const std::exception& e) {
        throw InvalidInput(sanitize_connection_error(e.what(), hidden));
    }
}

std::vector<std::string> configure_bigquery_engine(const AppState& app, const BigQueryBatchParams& params) {
    if (is_blank(params.project_id)) throw InvalidInput("Project ID is required");
    if (is_blank(params.service_account_key_json)) throw InvalidInput("Service account key is required");
    BuiltEngine built = build_bigquery_engine(params);
    // The batch parameters are stored before the install's refresh, one slot at a time.
    auto engine = std::move(built.engine);
    app.bigquery_batch->set(params);
    install_engine(app, std::move(engine));
    return std::move(built.tables);
}

}  // namespace varnoth
