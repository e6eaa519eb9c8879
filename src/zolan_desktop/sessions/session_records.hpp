// Records of the analytical session that AppState holds (the session services fill them in).
#pragma once
#include "common/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {

// Serialised in camelCase; the page sends `epoch` back as `clientSessionEpoch`.
struct AnalyticalSessionSnapshot {
    uint64_t epoch = 0;
    int64_t updated_at_ms = 0;
    std::optional<std::string> engine_kind;
    std::string schema_signature;
    std::vector<std::string> table_names;
    std::optional<std::string> active_profile_key;
    std::optional<std::string> active_label;

    Json to_json() const;
};

// BigQuery parameters kept for batch work: project id, dataset id, service-account key JSON.
struct BigQueryBatchParams {
    std::string project_id;
    std::string dataset_id;
    std::string service_account_key_json;
};

}  // namespace varnoth
