#include "quality/drift_service.hpp"

#include "app/app_state.hpp"
#include "common/error.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/quality_store.hpp"
#include "nl2sql/sql_validation.hpp"

#include <algorithm>

namespace varnoth::quality {

memory::SchemaSnapshotRow snapshot_schema(const AppState& app, const std::string& profile_key,
                                          const std::string& schema_json, const MillisClock& clock) {
    const long long tables = count_tables(schema_json);
    KnowledgeBaseRef kb = app.require_knowledge_base();
    std::string key = profile_key;
    std::replace(key.begin(), key.end(), ' ', '_');
    const std::string id = "ss_" + key + "_" + std::to_string(clock());
    return memory::save_schema_snapshot(*kb, id, profile_key, schema_json, tables);
}

SchemaDiffReport detect_schema_drift(const AppState& app, const std::string& profile_key,
                                     const std::string& current_schema_json) {
    KnowledgeBaseRef kb = app.require_knowledge_base();
    if (!has_tables_array(current_schema_json))
        throw InvalidInput("currentSchemaJson is not a schema document: it needs a `tables` array");
    auto latest = memory::get_latest_schema_snapshot(*kb, profile_key);
    if (!latest) return SchemaDiffReport{profile_key, "", false, {}};
    // A baseline that cannot be read would make every current table look added and nothing
    // dropped: no comparison is made against it.
    if (!has_tables_array(latest->schema_json))
        throw InvalidInput("snapshot " + latest->snapshot_id +
                           " is not a schema document (it has no `tables` array): take a new snapshot to compare against");
    // A document that does not name its engine is read as the active engine's.
    return diff_schemas(profile_key, latest->snapshot_id, latest->schema_json, current_schema_json,
                        sql_dialect_of(app.active_engine->get()));
}

}  // namespace varnoth::quality
