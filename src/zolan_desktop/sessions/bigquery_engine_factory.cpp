// BigQuery engines from connection settings: the configure command and saved profiles.
#include "sessions/engine_factory.hpp"

#include "common/error.hpp"
#include "query_engine/bigquery/bigquery_engine.hpp"
#include "sessions/schema_read.hpp"
#include "sessions/secret_scrubbing_engine.hpp"

namespace varnoth {

// The table names come from a live schema read made before the engine is returned, so a listing
// that throws fails the build and the caller gets InvalidInput with no engine.
BuiltEngine build_bigquery_engine(const BigQueryBatchParams& params) {
    SecretValues hidden;
    // Declared outside the try so the handler can clean the key out of an error from the
    // constructor or the schema read.
    hidden.add(params.service_account_key_json);
    try {
        auto engine = std::make_shared<BigQueryEngine>(params.project_id, params.dataset_id,
                                                       params.service_account_key_json);
        std::vector<std::string> names;
        for (const auto& table : read_schema_within_deadline(*engine).tables) names.push_back(table.name);
        return BuiltEngine{std::move(names), with_secret_scrubbing(std::move(engine), std::move(hidden))};
    } catch (const std::exception& e) {
        throw InvalidInput(sanitize_connection_error(e.what(), hidden));
    }
}

}  // namespace varnoth
