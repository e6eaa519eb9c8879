#include "bigquery/bigquery_connection.hpp"

#include "app/app_state.hpp"
#include "common/error.hpp"
#include "common/unicode_text.hpp"
#include "sessions/analytical_session.hpp"

namespace varnoth {

std::vector<std::string> configure_bigquery_engine(const AppState& app, const BigQueryBatchParams& params) {
    if (text::blank(params.project_id)) throw InvalidInput("Project ID is required");
    if (text::blank(params.service_account_key_json)) throw InvalidInput("Service account key is required");
    BuiltEngine built = build_bigquery_engine(params);
    // The batch parameters are stored before the install's refresh, one slot at a time.
    auto engine = std::move(built.engine);
    app.bigquery_batch->set(params);
    install_engine(app, std::move(engine));
    return std::move(built.tables);
}

}  // namespace varnoth
