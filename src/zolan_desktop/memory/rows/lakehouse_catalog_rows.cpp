/*
 * Describes stored catalog configurations and upsert arguments by one schema each and converts
 * them with JSON. The stored row has its own writer, which walks the schema and may leave out one
 * key, while the upsert input goes through the general record_from_json.
 */
#include "zolan_desktop/memory/rows/lakehouse_catalog_rows.hpp"

namespace varnoth::memory {

const RecordSchema<LakehouseCatalogConfigRow>& LakehouseCatalogConfigRow::schema() {
    using R = LakehouseCatalogConfigRow;
    static const RecordSchema<R> s("LakehouseCatalogConfigRow", KeyStyle::snake_case,
                                   {{"config_id", &R::config_id},
                                    {"workspace_id", &R::workspace_id},
                                    {"name", &R::name},
                                    {"kind", &R::kind},
                                    {"config_json", &R::config_json},
                                    {"secret_ref", &R::secret_ref},
                                    {"created_at_ms", &R::created_at_ms},
                                    {"updated_at_ms", &R::updated_at_ms}});
    return s;
}

// Replaces the general template for this row type alone. The declaration in the header has to be
// visible before a caller uses it, or that caller would instantiate the general form.
template <>
Json record_to_json<LakehouseCatalogConfigRow>(const LakehouseCatalogConfigRow& row) {
    const RecordSchema<LakehouseCatalogConfigRow>& s = LakehouseCatalogConfigRow::schema();
    Json out = Json::object();
    // One index reads both the field and its key, so the two lists must stay parallel.
    for (std::size_t i = 0; i < s.fields.size(); ++i) {
        Json value = s.fields[i].to_json(row);
        // A row without a secret_ref gives seven keys instead of eight. An empty string is not
        // null and would still be written.
        if (s.keys[i] == "secret_ref" && value.is_null()) continue;
        out[s.keys[i]] = std::move(value);
    }
    return out;
}

const RecordSchema<UpsertLakehouseCatalogConfigArgs>& UpsertLakehouseCatalogConfigArgs::schema() {
    using R = UpsertLakehouseCatalogConfigArgs;
    static const RecordSchema<R> s("UpsertLakehouseCatalogConfigArgs", KeyStyle::snake_case,
                                   {{"workspace_id", &R::workspace_id},
                                    {"name", &R::name},
                                    {"kind", &R::kind},
                                    {"config_json", &R::config_json},
                                    {"secret_payload", &R::secret_payload}});
    return s;
}

UpsertLakehouseCatalogConfigArgs UpsertLakehouseCatalogConfigArgs::from_json(const Json& value) {
    return record_from_json<UpsertLakehouseCatalogConfigArgs>(value);
}

}  // namespace varnoth::memory
