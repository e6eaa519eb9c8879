#include "lakehouse_catalogs/glue_client.hpp"

#include "common/error.hpp"
#include "query_engine/record_reading.hpp"
#include "run_target/glue_states.hpp"
#include "run_target/service_roots.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::lakehouse_catalogs {

GlueCatalogConfig GlueCatalogConfig::from_json(const Json& value) {
    static const record_reading::RecordShape shape{
        "GlueCatalogConfig",
        {"region", "access_key_id", "secret_access_key", "session_token", "endpoint", "catalog_id"},
        {true, true, true, false, false, false}};
    GlueCatalogConfig config;
    record_reading::read_record(value, shape, [&](std::size_t i, const Json& v) {
        switch (i) {
            case 0: config.region = record_reading::read_string(v); break;
            case 1: config.access_key_id = record_reading::read_string(v); break;
            case 2: config.secret_access_key = record_reading::read_string(v); break;
            case 3: config.session_token = record_reading::read_optional_string(v); break;
            case 4: config.endpoint = record_reading::read_optional_string(v); break;
            case 5: config.catalog_id = record_reading::read_optional_string(v); break;
        }
    });
    return config;
}

GlueCatalogConfig GlueCatalogConfig::from_json_text(std::string_view text) {
    return from_json(record_reading::parse_marking_repeated_keys(text));
}

GlueClient GlueClient::build(const GlueCatalogConfig& config) {
    run_target::AwsJsonTarget target;
    target.credentials = {config.access_key_id, config.secret_access_key, config.session_token};
    if (config.endpoint && !config.endpoint->empty()) {
        target.root = *config.endpoint;
        while (target.root.ends_with('/')) target.root.pop_back();
        target.region = config.region;
    } else {
        try {
            target.region = run_target::region_from_str(config.region);
        } catch (const InvalidInput&) {
            throw InvalidInput("invalid AWS region: " + config.region);
        }
        target.root = run_target::regional_root(run_target::glue_service().root_template, target.region);
    }
    return GlueClient(std::move(target), config.catalog_id);
}

Json GlueClient::call(const std::string& operation, Json input, std::chrono::milliseconds timeout) const {
    Json body = Json::object();
    if (catalog_id_) body["CatalogId"] = *catalog_id_;
    for (auto& [key, value] : input.items()) body[key] = std::move(value);
    run_target::AwsJsonTarget target = target_;
    target.timeout = timeout;
    return run_target::aws_json_call(run_target::glue_service(), target, operation, body);
}

}  // namespace varnoth::lakehouse_catalogs
