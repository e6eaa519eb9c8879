#include "sessions/session_records.hpp"
#include "common/json_optional.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

namespace {
}  // namespace

Json AnalyticalSessionSnapshot::to_json() const {
    Json j = Json::object();
    j["epoch"] = epoch;
    j["updatedAtMs"] = updated_at_ms;
    j["engineKind"] = or_null(engine_kind);
    j["schemaSignature"] = schema_signature;
    j["tableNames"] = table_names;
    j["activeProfileKey"] = or_null(active_profile_key);
    j["activeLabel"] = or_null(active_label);
    return j;
}

}  // namespace varnoth
