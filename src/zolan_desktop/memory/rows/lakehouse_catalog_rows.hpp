// Records of lakehouse catalog configurations: the stored row and the input of an upsert. The
// row never holds the secret; secret_ref is only the keychain account where it lies.
#pragma once
#include "zolan_desktop/memory/row_record.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace varnoth::memory {

// JSON form leaves secret_ref out entirely when there is none (record_to_json below).
struct LakehouseCatalogConfigRow {
    std::string config_id;
    std::string workspace_id;
    std::string name;
    std::string kind;
    std::string config_json;
    std::optional<std::string> secret_ref;
    std::int64_t created_at_ms = 0;
    std::int64_t updated_at_ms = 0;

    static const RecordSchema<LakehouseCatalogConfigRow>& schema();
};

template <>
Json record_to_json<LakehouseCatalogConfigRow>(const LakehouseCatalogConfigRow& row);

// secret_payload: absent or null keeps the stored secret, "" removes it, other text replaces it.
struct UpsertLakehouseCatalogConfigArgs {
    std::string workspace_id;
    std::string name;
    std::string kind;
    std::string config_json;
    std::optional<std::string> secret_payload;

    static const RecordSchema<UpsertLakehouseCatalogConfigArgs>& schema();
    static UpsertLakehouseCatalogConfigArgs from_json(const Json& value);
};

}  // namespace varnoth::memory
