#include "sessions/session_records.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

namespace {
Json optional_text(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
}  // namespace

Json AnalyticalSessionSnapshot::to_json() const {
    Json j = Json::object();
    j["epoch"] = epoch;
    j["updatedAtMs"] = updated_at_ms;
    j["engineKind"] = optional_text(engine_kind);
    j["schemaSignature"] = schema_signature;
    j["tableNames"] = table_names;
    j["activeProfileKey"] = optional_text(active_profile_key);
    j["activeLabel"] = optional_text(active_label);
    return j;
}

}  // namespace varnoth
