// Records of the analytical session that AppState holds (the session services fill them in).
#pragma once
#include "common/json.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {

class QueryEngine;

// The saved profile an engine was built from: its key names a profile of that workspace only.
struct ProfileOrigin {
    std::string key;
    std::string workspace_id;
};

// Serialised in camelCase; the page sends `epoch` back as `clientSessionEpoch`.
struct AnalyticalSessionSnapshot {
    uint64_t epoch = 0;
    int64_t updated_at_ms = 0;
    std::optional<std::string> engine_kind;
    std::string schema_signature;
    std::vector<std::string> table_names;
    std::optional<std::string> active_profile_key;
    std::optional<std::string> active_label;

    // Not shown to the page: which engine install this record describes, so a refresh that
    // finishes after a later install's refresh cannot overwrite the newer description.
    uint64_t described_generation = 0;

    // Not shown to the page: the engine of the latest install and the profile it was built from
    // (none for a configure command's engine). `active_profile_key` outlives configure commands;
    // this names the profile only while its engine is the one in the slot.
    std::weak_ptr<QueryEngine> installed_engine;
    std::optional<ProfileOrigin> installed_profile;
    std::optional<std::string> installed_settings;  // a configure command's public settings (JSON)
    uint64_t installed_generation = 0;

    Json to_json() const;
};

// BigQuery parameters kept for batch work: project id, dataset id, service-account key JSON.
struct BigQueryBatchParams {
    std::string project_id;
    std::string dataset_id;
    std::string service_account_key_json;
};

// One engine-cache entry: the engine built from a profile and a stamp of what it was built from
// (profile row, workspace, secret). A lookup whose stamp differs builds afresh, so an edited,
// re-keyed, moved or deleted profile is never served by an old engine.
struct CachedEngine {
    std::shared_ptr<QueryEngine> engine;
    std::string stamp;
};

}  // namespace varnoth
